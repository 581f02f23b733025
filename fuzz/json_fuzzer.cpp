/*
 * Feeds arbitrary bytes to the JSON transforms and aborts when minified or pretty-printed output
 * no longer parses to the value of the input.
 */
#include "core/foundation/json.h"
#include "core/snippets/encoding_transforms.h"
#include "fuzz/fuzz_support.h"

using namespace pellary;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = fuzz::input(data, size);
  fuzz::expectOnlyTypedFailures([&] {
    const std::string minified = JSONMinifyTransform().transform(text);
    const std::string pretty = JSONPrettyPrintTransform().transform(text);
    // What the writer writes must read back to the same value.
    const Json original = Json::parse(text);
    fuzz::check(Json::parse(minified) == original);
    fuzz::check(Json::parse(pretty) == original);
    JSONToYAMLTransform().transform(text);
  });
  // In a call of its own, because a refusal above ends that whole body.
  fuzz::expectOnlyTypedFailures([&] { JSONStringEscapeTransform().transform(text); });
  return 0;
}
