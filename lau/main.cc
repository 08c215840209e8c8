#include "dos/dos.h"
#include "lau/lau.h"

int main() {
  dos::SetProgramName("lau");
  int code = lau::Run();
  dos::Exit(code);
}
