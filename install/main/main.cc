#include <string>
#include <vector>

#include "dos/dos.h"
#include "install/main/installer.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  dos::Exit(installer::Main(arguments));
}
