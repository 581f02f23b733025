#include "core/foundation/rtf_text.h"
#include "core/foundation/text.h"
#include "fuzz/fuzz_support.h"

using namespace pellary;

// The reader takes any bytes: it answers with valid UTF-8 or nothing, never
// throws, and reading a cut document never fails for its open groups alone.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string document = fuzz::input(data, size);
  const auto whole = rtf::plainText(document);
  if (whole) fuzz::check(text::isValidUtf8(*whole));
  const auto cut = rtf::plainText(document, {.closeOpenGroups = true});
  if (cut) fuzz::check(text::isValidUtf8(*cut));
  if (whole) fuzz::check(cut == whole);
  return 0;
}
