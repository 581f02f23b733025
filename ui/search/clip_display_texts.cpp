/*
 * Turns clips into display texts and keeps the costly ones in a mutex-guarded list, most recently
 * used first, with a map from key to list node. A request works out what is to be read and
 * converts cheap sources on the spot. Others are looked up by key, and a miss is converted on the
 * calling thread or by a worker. Both ways end in keep, which stores the text and drops the oldest
 * ones. The mutex is held for bookkeeping only, so a running conversion never blocks a lookup.
 */
#include "ui/search/clip_display_texts.h"

#include <QMetaObject>
#include <utility>

#include "core/foundation/digest.h"

namespace pellary::ui {
namespace {

// A QString holds two bytes per UTF-16 unit, so a 70-byte key with 100 units costs 70 + 200 + 64 =
// 334. Adding and evicting must both use this sum, or keptBytes_ would drift.
std::size_t costOf(const std::string& key, const QString& text) {
  return key.size() + static_cast<std::size_t>(text.size()) * sizeof(QChar) + 64;
}

}  // namespace

ClipDisplayTexts::ClipDisplayTexts(std::size_t capacityBytes, QObject* parent)
    : QObject(parent), capacityBytes_(capacityBytes) {
  workers_.setMaxThreadCount(2);
}

ClipDisplayTexts::~ClipDisplayTexts() {
  // Drops conversions that have not started, so the wait covers only the running ones. Those use
  // the mutex and the fields, which must outlive them.
  workers_.clear();
  workers_.waitForDone();
}

std::string ClipDisplayTexts::keyOf(const Clip& clip, const DisplayTextSource& source, ClipDisplayTextExtent extent) {
  // The prefix keeps a digest of the text apart from a stored hash. The sizes at the end tell cuts
  // apart: 16384 bytes read with 5000 left out end in "/16384/5000".
  std::string key = clip.contentHash.empty() ? "t" + sha256Hex(source.text) : "h" + clip.contentHash;
  key += '/';
  key += std::to_string(static_cast<int>(clip.kind));
  key += '/';
  key += std::to_string(static_cast<int>(extent));
  key += '/';
  key += std::to_string(source.text.size());
  key += '/';
  key += std::to_string(source.restBytes);
  return key;
}

std::optional<QString> ClipDisplayTexts::kept(const std::string& key) {
  MutexLock lock(mutex_);
  auto found = index_.find(key);
  if (found == index_.end()) return std::nullopt;
  // Moving the node to the front leaves its iterator valid, so index_ needs no update.
  kept_.splice(kept_.begin(), kept_, found->second);
  return found->second->text;
}

void ClipDisplayTexts::keep(const std::string& key, const QString& text) {
  MutexLock lock(mutex_);
  // Comes before the early return: a text that is not kept would otherwise stay marked as
  // converting, and startConversion would refuse its key from then on.
  converting_.erase(key);
  // A text over the whole capacity is handed out but not kept: the bound
  // holds whatever a caller asks for.
  if (index_.contains(key) || costOf(key, text) > capacityBytes_) return;
  kept_.push_front(Kept{key, text});
  index_.emplace(key, kept_.begin());
  keptBytes_ += costOf(key, text);
  // The new text sits at the front and fits the capacity by itself, so eviction from the back
  // stops before reaching it. With a capacity of 1000, 900 kept and 300 added, dropping an oldest
  // text of 250 leaves 950.
  while (keptBytes_ > capacityBytes_ && !kept_.empty()) {
    const Kept& oldest = kept_.back();
    keptBytes_ -= costOf(oldest.key, oldest.text);
    index_.erase(oldest.key);
    kept_.pop_back();
  }
}

bool ClipDisplayTexts::isImmediate(const DisplayTextSource& source) {
  // A bounded plain text converts in well under a frame; counting the lines
  // a preview leaves out reads the whole rest, once.
  return source.markup == DisplayTextSource::Markup::none && source.rest.empty();
}

QString ClipDisplayTexts::text(const Clip& clip, ClipDisplayTextExtent extent) {
  const DisplayTextSource source = displayTextSource(clip, extent);
  if (isImmediate(source)) return displayText(source);
  const std::string key = keyOf(clip, source, extent);
  if (auto text = kept(key)) return *text;
  // A worker may be converting the same key meanwhile; keep ignores whichever result comes second.
  QString text = displayText(source);
  keep(key, text);
  return text;
}

std::optional<QString> ClipDisplayTexts::textIfReady(const Clip& clip, ClipDisplayTextExtent extent) {
  const DisplayTextSource source = displayTextSource(clip, extent);
  if (isImmediate(source)) return displayText(source);
  const std::string key = keyOf(clip, source, extent);
  if (auto text = kept(key)) return text;
  if (source.markup == DisplayTextSource::Markup::none) {
    QString text = displayText(source);
    keep(key, text);
    return text;
  }
  // The worker gets its own copy of the bounded part of the text it reads;
  // of the rest it needs only the size.
  startConversion(key, [text = std::string(source.text), markup = source.markup, cut = source.cut,
                        preview = source.preview, restBytes = source.restBytes] {
    // The view points into the closure's own string, so it stays valid while the worker runs.
    return displayText(DisplayTextSource{text, markup, cut, preview, restBytes});
  });
  return std::nullopt;
}

std::optional<QString> ClipDisplayTexts::textIfReady(const std::shared_ptr<const Clip>& clip,
                                                     ClipDisplayTextExtent extent) {
  if (!clip) return std::nullopt;
  const DisplayTextSource source = displayTextSource(*clip, extent);
  if (isImmediate(source)) return displayText(source);
  const std::string key = keyOf(*clip, source, extent);
  if (auto text = kept(key)) return text;
  // The captured pointer keeps the clip alive until the worker is done.
  startConversion(key, [clip, extent] { return clipDisplayText(*clip, extent); });
  return std::nullopt;
}

void ClipDisplayTexts::prepare(const std::vector<std::shared_ptr<const Clip>>& clips, ClipDisplayTextExtent extent) {
  for (const auto& clip : clips) {
    if (!clip) continue;
    const DisplayTextSource source = displayTextSource(*clip, extent);
    if (isImmediate(source)) continue;
    const std::string key = keyOf(*clip, source, extent);
    bool known = false;
    {
      // Looks without moving the text to the front, so preparing does not change what is evicted
      // next.
      MutexLock lock(mutex_);
      known = index_.contains(key);
    }
    if (!known) startConversion(key, [clip, extent] { return clipDisplayText(*clip, extent); });
  }
}

void ClipDisplayTexts::startConversion(const std::string& key, std::function<QString()> convert) {
  {
    MutexLock lock(mutex_);
    if (!converting_.insert(key).second) return;
  }
  workers_.start([this, convert = std::move(convert), key] {
    // The text is stored before the signal is queued, so a receiver that asks again can find it.
    keep(key, convert());
    bool signal = false;
    {
      MutexLock lock(mutex_);
      signal = !std::exchange(readySignalQueued_, true);
    }
    // One signal for a burst of conversions. The destructor waits for the
    // workers, so `this` is alive here; the queued call is dropped if the
    // object goes before it runs.
    if (signal) {
      QMetaObject::invokeMethod(
          this,
          [this] {
            {
              // Cleared before emitting, so a conversion that ends while receivers run queues
              // another signal. The lock is released by then, as receivers may call back into
              // textIfReady.
              MutexLock lock(mutex_);
              readySignalQueued_ = false;
            }
            Q_EMIT textsReady();
          },
          Qt::QueuedConnection);
    }
  });
}

bool ClipDisplayTexts::waitForConversions(int milliseconds) {
  return workers_.waitForDone(milliseconds);
}

std::size_t ClipDisplayTexts::keptCount() const {
  MutexLock lock(mutex_);
  return kept_.size();
}

}  // namespace pellary::ui
