// lynter: the inter-BBS link of the game Orbalon. One run per start, chosen by the command word.
#include "dos/dos.h"
#include "link/core/startup.h"

int main(int argc, char** argv) { dos::Exit(core::LynterMain(argc, argv)); }
