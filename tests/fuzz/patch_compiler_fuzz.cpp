// The patch compiler on arbitrary source text: it must report, never crash or hang.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tools/patch-compiler/patch_compiler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  const patchc::CompileResult result = patchc::compilePatch(source, "fuzz.txt");
  if (result.ok) (void)patchc::generateSource(result.patch, "fuzz.txt");
  return 0;
}
