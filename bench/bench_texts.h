// Texts that look like what people copy, for the benchmarks that build a
// history through the store: prose, links, code, commands and short
// snippets, a few long documents; each carries its index so that none
// repeats.
#pragma once

#include <array>
#include <cctype>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/clip/clipboard_capture_pipeline.h"
#include "core/clip/clipboard_ingestion.h"
#include "core/foundation/text.h"

namespace pellary::bench {

// Builds synthetic clipboard texts from a fixed vocabulary and wraps a text in the payload that
// the store's save takes. The generator draws a kind of text by weight, then fills its template
// with random words and the caller's index. A single random engine feeds every draw, so a text
// depends on the seed and on all calls before it, not on its index alone. The same seed and the
// same sequence of calls repeat a history under the same standard library. The payload function
// draws nothing from that engine; it derives the clip's fields from the finished text.
const std::array<const char*, 120> words{
    "the",       "report",   "meeting",   "harbour",  "invoice",  "project",  "quarterly", "figures",  "team",
    "before",    "noon",     "please",    "send",     "review",   "draft",    "customer",  "order",    "delivery",
    "schedule",  "budget",   "approved",  "changes",  "summary",  "account",  "update",    "release",  "notes",
    "question",  "answer",   "morning",   "evening",  "weekend",  "travel",   "hotel",     "booking",  "flight",
    "address",   "street",   "garden",    "kitchen",  "recipe",   "butter",   "flour",     "walnuts",  "quince",
    "library",   "chapter",  "paragraph", "quote",    "article",  "journal",  "research",  "results",  "analysis",
    "server",    "database", "backup",    "restore",  "network",  "printer",  "office",    "contract", "signature",
    "deadline",  "agenda",   "minutes",   "proposal", "estimate", "payment",  "receipt",   "shipping", "warehouse",
    "inventory", "supplier", "pricing",   "discount", "campaign", "launch",   "feedback",  "survey",   "interview",
    "candidate", "position", "salary",    "holiday",  "calendar", "reminder", "birthday",  "gift",     "dinner",
    "table",     "window",   "river",     "mountain", "forest",   "valley",   "station",   "platform", "ticket",
    "museum",    "gallery",  "concert",   "festival", "weather",  "forecast", "rain",      "sunshine", "winter",
    "summer",    "autumn",   "spring",    "coffee",   "tea",      "bakery",   "market",    "bicycle",  "garage",
    "insurance", "policy",   "claim",
};

class TextGenerator {
 public:
  explicit TextGenerator(std::uint64_t seed) : random_(seed) {}

  // The thresholds are cumulative over 0 to 99: 40% prose, 15% links, 15% code, 10% commands, 15%
  // snippets and 5% documents. A pick of 72 fails the test for 70 and passes the one for 80, so it
  // gives a command.
  std::string next(std::uint64_t index) {
    const int pick = uniform(0, 99);
    if (pick < 40) return prose(index);
    if (pick < 55) return link(index);
    if (pick < 70) return code(index);
    if (pick < 80) return command(index);
    if (pick < 95) return snippet(index);
    return document(index);
  }

 private:
  // Both bounds are inclusive, and low must not exceed high.
  int uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  std::string word() { return words[static_cast<std::size_t>(uniform(0, static_cast<int>(words.size()) - 1))]; }

  std::string sentence() {
    // The vocabulary must hold no empty word, since the first letter is capitalised in place. With
    // 5 to 16 more words, a sentence has 6 to 17.
    std::string s = word();
    s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
    for (int n = uniform(5, 16); n > 0; --n) s += " " + word();
    return s + (uniform(0, 5) == 0 ? "?" : ".");
  }

  std::string prose(std::uint64_t index) {
    std::string text = sentence();
    for (int n = uniform(0, 5); n > 0; --n) text += " " + sentence();
    return text + " (ref " + std::to_string(index) + ")";
  }

  std::string link(std::uint64_t index) {
    static constexpr std::array<const char*, 5> hosts{"www.example.org", "docs.example.com", "shop.example.net",
                                                      "news.example.org", "intranet.example.com"};
    return std::string("https://") + hosts[static_cast<std::size_t>(uniform(0, 4))] + "/" + word() + "/" + word() +
           "?id=" + std::to_string(index) + "&ref=" + word();
  }

  std::string code(std::uint64_t index) {
    // Drawn once and kept, because the loop variable must read the same in all three places.
    const std::string name = word();
    return "for (const auto& " + name + " : " + word() + "s) {\n  total += " + name + ".price * " + name +
           ".quantity;\n  if (total > " + std::to_string(index) + ") break;\n}\n";
  }

  std::string command(std::uint64_t index) {
    // The host number, the line counts and the words can recur, so each form also carries the full
    // index. Index 120 gives host-23 and "tail -n 120", or "head -21" with "# 120" behind it.
    switch (uniform(0, 2)) {
      case 0:
        return "git commit -m \"Update the " + word() + " " + word() + " for build " + std::to_string(index) + "\"";
      case 1:
        return "ssh deploy@host-" + std::to_string(index % 97) + " 'tail -n " + std::to_string(index % 500) +
               " /var/log/" + word() + "-" + std::to_string(index) + ".log'";
      default:
        return "grep -rn \"" + word() + "\" src/" + word() + "/ | head -" + std::to_string(index % 50 + 1) + " # " +
               std::to_string(index);
    }
  }

  std::string snippet(std::uint64_t index) {
    switch (uniform(0, 2)) {
      case 0:
        return "Order #" + std::to_string(100'000 + index);
      case 1:
        return word() + " " + word() + " " + std::to_string(index);
      default: {
        // The remainder keeps the number at eight digits, which the split into four and four
        // relies on: index 1,234,567 gives 71234567, shown as "7123 4567". These numbers start
        // over after ten million indexes.
        const std::string digits = std::to_string(70'000'000 + index % 10'000'000);
        return "+44 20 " + digits.substr(0, 4) + " " + digits.substr(4);
      }
    }
  }

  std::string document(std::uint64_t index) {
    std::string text = "Notes " + std::to_string(index) + "\n\n";
    const std::size_t size = static_cast<std::size_t>(uniform(2'000, 8'000));
    // The size is checked between paragraphs only, so a document ends at or past its target by up
    // to one paragraph of 3 to 7 sentences.
    while (text.size() < size) {
      for (int n = uniform(3, 7); n > 0; --n) text += sentence() + " ";
      text += "\n\n";
    }
    return text;
  }

  std::mt19937_64 random_;
};

// A clip as ingestion would have made it from a copied text.
inline ClipPayload textPayload(const std::string& text, Date createdAt, double defaultTTL,
                               const ClipboardSource& source) {
  const std::string uti = "public.utf8-plain-text";
  const Bytes data(text.begin(), text.end());
  // The bytes are copied in, since the size and the content hash still read them below.
  std::vector<ClipRepresentation> representations{{uti, data, std::nullopt}};
  Clip clip;
  clip.uuid = Uuid::random();
  clip.createdAt = createdAt;
  clip.modifiedAt = createdAt;
  clip.sourceBundleID = source.bundleID;
  clip.sourceAppName = source.appName;
  clip.kind = ClipKindDetector::detect(representations, text);
  clip.previewText = ClipboardIngestionService::previewText(text, representations);
  clip.fullText = text;
  clip.characterCount = static_cast<std::int64_t>(text::characterCount(text));
  clip.byteSize = static_cast<std::int64_t>(data.size());
  clip.contentHash = ClipboardCapturePipeline::contentHash(ClipboardRepresentationRead(uti, data));
  // Counted from the creation time, not from now: with a 90-day lifetime, a clip dated 23 days
  // back has about 67 days left.
  clip.expiresAt = createdAt + defaultTTL;
  clip.ttlSource = TTLSource::global;
  // The representations are moved only here, after the kind and the preview have been read from
  // them.
  return {clip, std::move(representations)};
}

}  // namespace pellary::bench
