# What `cmake --install` puts where (prefix /usr/local unless --prefix or DESTDIR say otherwise):
#   bin/                          lynter, lau, pkzip, pkunzip, qubpack: the programs a sysop runs
#   lib/orbalon/install           the game's installer, kept off the PATH, since the system has an
#                                 install(1) of its own that scripts and build tools rely on
#   share/doc/orbalon/            README.md, and the sysop's pages in docs/ (as in the source tree,
#                                 so that the README's links hold)
#   share/doc/orbalon/examples/   IBBSMOVE.BAT for a binkd mailer, local/IBBSMOVE.BAT for a trial on one
#                                 machine, a sample ORB.CFG and LAU.ANS, IBBS.CFG and ROUTE.CFG for a node
#                                 and the hub, binkd.cfg for both, systemd units and a logrotate file
#   share/man/man1, man5          the manual pages (installed by man/CMakeLists.txt)
include(GNUInstallDirs)

set(ORB_INSTALLER_DIR lib/orbalon)
set(ORB_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/orbalon)

# Included after every folder, so the six programs are defined.
install(TARGETS lynter lau pkzip pkunzip qubpack RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS installer RUNTIME DESTINATION ${ORB_INSTALLER_DIR})

install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${ORB_DOC_DIR})
file(GLOB ORB_DOC_PAGES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/*.md)
install(FILES ${ORB_DOC_PAGES} DESTINATION ${ORB_DOC_DIR}/docs)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/ DESTINATION ${ORB_DOC_DIR}/examples
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
