/*
 * Runs arbitrary bytes through the RTF to Markdown conversion, which may fail only with typed
 * errors.
 */
#include "core/snippets/format_transforms.h"
#include "fuzz/fuzz_support.h"

using namespace pellary;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = fuzz::input(data, size);
  fuzz::expectOnlyTypedFailures([&] { RTFToMarkdownTransform().transform(text); });
  return 0;
}
