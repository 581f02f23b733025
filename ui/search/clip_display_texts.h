#pragma once

#include <QObject>
#include <QString>
#include <QThreadPool>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/clip/clip.h"
#include "core/foundation/mutex.h"
#include "ui/foundation/export.h"
#include "ui/search/clip_display_text.h"

namespace pellary::ui {

// Display texts for views that must not wait: converting a large rich-text
// entry takes far longer than a frame, and lists ask for it on every render.
// Converted texts are kept by content (the clip's content hash, else a digest
// of its text), kind and extent, least recently used first out once the kept
// texts pass the capacity; a text larger than the whole capacity is not kept.
// Conversions run on a private pool of workers; the
// object waits for them when it is destroyed. Lives on the GUI thread;
// textsReady is emitted there.
class PELLARY_UI_EXPORT ClipDisplayTexts : public QObject {
  Q_OBJECT

 public:
  // Room for the titles of a full list and a few bounded previews.
  static constexpr std::size_t defaultCapacityBytes = 8 * 1024 * 1024;

  explicit ClipDisplayTexts(std::size_t capacityBytes = defaultCapacityBytes, QObject* parent = nullptr);
  ~ClipDisplayTexts() override;

  // The display text, converted on the calling thread when it is not kept.
  QString text(const Clip& clip, ClipDisplayTextExtent extent);
  // The display text when it is at hand: at once for a clip without markup
  // to convert (a preview's description of a long rest is counted once and
  // kept), from the kept texts for one with markup. Otherwise nothing: a
  // conversion starts on a worker and textsReady() follows.
  std::optional<QString> textIfReady(const Clip& clip, ClipDisplayTextExtent extent);
  // The same for a shared entry, whose worker reads the entry itself: also
  // counting what a preview leaves out of a long plain text happens there.
  std::optional<QString> textIfReady(const std::shared_ptr<const Clip>& clip, ClipDisplayTextExtent extent);
  // Starts the conversions these clips will need; the workers share the
  // clips rather than copy their text.
  void prepare(const std::vector<std::shared_ptr<const Clip>>& clips, ClipDisplayTextExtent extent);

  // Waits until no conversion runs or is queued; false when the time ran out.
  bool waitForConversions(int milliseconds);
  std::size_t keptCount() const;

 Q_SIGNALS:
  // Conversions finished: texts that were not ready may be now.
  void textsReady();

 private:
  struct Kept {
    std::string key;
    QString text;
  };

  static bool isImmediate(const DisplayTextSource& source);
  static std::string keyOf(const Clip& clip, const DisplayTextSource& source, ClipDisplayTextExtent extent);
  std::optional<QString> kept(const std::string& key);
  void keep(const std::string& key, const QString& text);
  // Runs `convert` on a worker unless the key is being converted already.
  void startConversion(const std::string& key, std::function<QString()> convert);

  const std::size_t capacityBytes_;
  mutable Mutex mutex_;                              // state lock of the fields below
  std::list<Kept> kept_ PELLARY_GUARDED_BY(mutex_);  // most recently used first
  std::unordered_map<std::string, std::list<Kept>::iterator> index_ PELLARY_GUARDED_BY(mutex_);
  std::unordered_set<std::string> converting_ PELLARY_GUARDED_BY(mutex_);
  std::size_t keptBytes_ PELLARY_GUARDED_BY(mutex_) = 0;
  bool readySignalQueued_ PELLARY_GUARDED_BY(mutex_) = false;
  QThreadPool workers_;
};

}  // namespace pellary::ui
