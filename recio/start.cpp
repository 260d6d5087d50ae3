// placeholder start-up
#include "recio/io.hpp"
#include "recio/start.hpp"
int main() {
  program_body();
  recio::stop();
}
