#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/runtime/pasteboard.h"

namespace pellary::app::testing {

// An in-memory clipboard: every set() or write() is one change.
class FakePasteboard final : public Pasteboard {
 public:
  using Offer = std::vector<std::pair<std::string, std::optional<std::string>>>;

  FakePasteboard() : contents_(std::make_shared<PasteboardContents>()) {}

  // Another client puts the types (with bytes, or without) on the clipboard.
  void set(const Offer& offer) {
    std::shared_ptr<const PasteboardContents> published;
    {
      std::lock_guard lock(mutex_);
      auto contents = std::make_shared<PasteboardContents>();
      contents->changeCount = contents_->changeCount + 1;
      for (const auto& [type, data] : offer) {
        contents->types.push_back(type);
        if (data) contents->data[type] = Bytes(data->begin(), data->end());
      }
      contents_ = published = std::move(contents);
    }
    if (reports) changes_.publish(published);
  }

  // Another client's change whose read stopped at the size limit.
  void setOversized(const std::string& type, std::int64_t byteSize) {
    std::shared_ptr<const PasteboardContents> published;
    {
      std::lock_guard lock(mutex_);
      auto contents = std::make_shared<PasteboardContents>();
      contents->changeCount = contents_->changeCount + 1;
      contents->types.push_back(type);
      contents->oversize = PasteboardContents::Oversize{type, byteSize};
      contents_ = published = std::move(contents);
    }
    if (reports) changes_.publish(published);
  }

  bool reportsChanges() const override { return reports; }
  Subscription observeChanges(ChangeHandler handler) override { return changes_.subscribe(std::move(handler)); }
  void limitReadSize(SizeLimit limit) override { sizeLimit = std::move(limit); }
  std::size_t observers() const { return changes_.subscriberCount(); }
  void acceptHandOvers(HandOverQuery keepsCurrent) override {
    std::lock_guard lock(mutex_);
    handOvers_ = std::move(keepsCurrent);
  }
  // What a program about to quit would hear: nothing while hand-overs are
  // not accepted.
  std::optional<bool> askToKeep() const {
    HandOverQuery query;
    {
      std::lock_guard lock(mutex_);
      query = handOvers_;
    }
    if (!query) return std::nullopt;
    return query();
  }
  // Lets go of the current change's bytes, as a clipboard that can read them
  // again does, and notes the change.
  void releaseBytes(std::int64_t changeCount) override {
    std::lock_guard lock(mutex_);
    released.push_back(changeCount);
    if (contents_->changeCount != changeCount) return;
    auto kept = std::make_shared<PasteboardContents>(*contents_);
    kept->data.clear();
    contents_ = std::move(kept);
  }

  std::int64_t changeCount() const override {
    std::lock_guard lock(mutex_);
    return contents_->changeCount;
  }

  std::shared_ptr<const PasteboardContents> contents() const override {
    std::shared_ptr<const PasteboardContents> current;
    std::function<void()> hook;
    {
      std::lock_guard lock(mutex_);
      current = contents_;
      hook = std::exchange(onNextContentsRead, nullptr);
    }
    if (hook) hook();
    return current;
  }

  std::int64_t write(const std::vector<PasteboardItem>& items, const OwnChangeMarker& markOwnChange) override {
    std::int64_t change = 0;
    std::shared_ptr<const PasteboardContents> published;
    {
      std::lock_guard lock(mutex_);
      if (!failAfterChange) {
        for (const PasteboardItem& item : items) {
          if (refusedTypes.contains(item.type)) throw PasteboardWriteError(item.type);
        }
      }
      auto contents = std::make_shared<PasteboardContents>();
      change = contents->changeCount = contents_->changeCount + 1;
      for (const PasteboardItem& item : items) {
        contents->types.push_back(item.type);
        contents->data[item.type] = item.data;
      }
      writes.push_back(items);
      contents_ = published = std::move(contents);
    }
    if (markOwnChange) markOwnChange(change);
    if (reports) changes_.publish(published);
    if (failAfterChange) throw PasteboardWriteError(items.empty() ? std::string() : items.front().type);
    return change;
  }

  // Whether each change (ours too) is reported to the observers.
  bool reports = false;
  SizeLimit sizeLimit;
  // Runs (once) while the next reader takes the contents.
  mutable std::function<void()> onNextContentsRead;
  std::set<std::string> refusedTypes;
  bool failAfterChange = false;
  std::vector<std::vector<PasteboardItem>> writes;
  std::vector<std::int64_t> released;
  // The writes so far, for a test that reads them while another thread writes.
  std::vector<std::vector<PasteboardItem>> writesSoFar() const {
    std::lock_guard lock(mutex_);
    return writes;
  }

 private:
  mutable std::mutex mutex_;
  HandOverQuery handOvers_;
  std::shared_ptr<const PasteboardContents> contents_;
  Broadcast<std::shared_ptr<const PasteboardContents>> changes_;
};

}  // namespace pellary::app::testing
