# Writes the Debian package's copyright file, in the machine-readable format,
# from LICENSE: the licence text goes in as the body of the Expat (MIT)
# licence paragraph.
#
# Usage: include() with ONDREL_LICENSE_FILE (the MIT text) and
# ONDREL_COPYRIGHT_FILE (what to write) set.

file(READ "${ONDREL_LICENSE_FILE}" license)
# The licence paragraph holds the text after its copyright line; the
# copyright holders have fields of their own.
string(REGEX REPLACE "^MIT License\n\nCopyright [^\n]*\n\n" "" body "${license}")
if(body STREQUAL license)
  message(FATAL_ERROR "${ONDREL_LICENSE_FILE} does not start with the MIT licence's title and copyright line")
endif()
string(REGEX REPLACE "\n+$" "" body "${body}")
# Continuation lines start with a space; an empty line is " .".
string(REPLACE "\n" "\n " body " ${body}")
string(REPLACE "\n \n" "\n .\n" body "${body}")
string(REPLACE "\n \n" "\n .\n" body "${body}")

file(WRITE "${ONDREL_COPYRIGHT_FILE}"
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ondrel

Files: *
Copyright: 2026 The ondrel developers
License: Expat

Files: tests/data/json-test-suite/*
Copyright: 2016 Nicolas Seriot
License: Expat
Comment: The public JSON test suite's parsing cases, used by the tests only.

License: Expat
${body}
")
