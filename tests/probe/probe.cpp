// placeholder
void program_body() {}
