# The HEPData record of the example set, ready to upload, with the figure,
# systab's table and the metadata beside this file: run it with sh in a
# copy of this folder, with xprates, systab and xpplot on the PATH.  A
# second run replaces record.zip.  xpplot(1) tells what each option does.
# A command that fails stops the script.
set -e
xprates > nominal.txt
systab > systab.txt
xpplot -o fragmentation.png --meta hepdata-meta.yaml --systab systab.txt --hepdata record.zip --label nominal nominal.txt
