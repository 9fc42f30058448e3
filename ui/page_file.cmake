# Build step: copies one text file of the page into the build's page folder, naming in it the
# site domain the program is built for (the placeholder @SKEIN_SITE_DOMAIN@ in ui/).
#   cmake -DIN=FILE -DOUT=FILE -DDOMAIN=NAME -P page_file.cmake
file(READ "${IN}" text)
string(REPLACE "@SKEIN_SITE_DOMAIN@" "${DOMAIN}" text "${text}")
file(WRITE "${OUT}" "${text}")
