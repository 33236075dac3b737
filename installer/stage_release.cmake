# Copies the staged home folder and the programs into the release folder.
# Run as: cmake -DHOME=<staged home> -DBIN=<programs> -DRELEASE=<release>/torvroot -P stage_release.cmake
# file(COPY) skips a file already there with the same time stamp, so a build
# with nothing new copies nothing.
file(MAKE_DIRECTORY ${RELEASE})
file(COPY ${HOME}/ DESTINATION ${RELEASE})
# dbtool ships beside the programs: the damaged-set messages name its repair.
file(COPY ${BIN}/torvane ${BIN}/daltrex ${BIN}/dbtool ${BIN}/torvane_sdl.so ${BIN}/install DESTINATION ${RELEASE})
