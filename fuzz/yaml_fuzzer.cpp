#include "core/snippets/encoding_transforms.h"
#include "core/snippets/json_writer.h"
#include "core/snippets/yaml_codec.h"
#include "fuzz/fuzz_support.h"

using namespace pellary;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = fuzz::input(data, size);
  fuzz::expectOnlyTypedFailures([&] {
    const Json value = YAMLCodec::decode(text);
    fuzz::check(value.is_object() || value.is_array());
    // Whatever was read can be written back as YAML and, numbers allowing, as JSON.
    YAMLCodec::encode(value, 0);
    try {
      writeJson(value, true);
    } catch (const JsonWriteError&) {
    }
  });
  fuzz::expectOnlyTypedFailures([&] { YAMLToJSONTransform().transform(text); });
  return 0;
}
