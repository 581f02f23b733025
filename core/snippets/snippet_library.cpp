/*
 * Keeps snippets in a map by id, returns them in one fixed order and, when a persistence object is
 * given, writes the whole list through it at each change. A change takes changeMutex_, copies the
 * map, edits and renumbers the copy, saves it, and only then swaps it in under mutex_. Readers
 * take mutex_ alone, so they see either the old map or the saved new one. Sorting, folder
 * comparison and search work on normalised text, so two encodings of the same letters count as one
 * name.
 */
#include "core/snippets/snippet_library.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <cstring>
#include <tuple>
#include <utility>

#include "core/foundation/text.h"

namespace pellary {

namespace {

// ---- text comparisons ------------------------------------------------------

// Equal text means canonically equivalent: a precomposed letter equals its
// decomposed form.
bool sameText(std::string_view a, std::string_view b) {
  // Equal bytes settle the common case without normalising either side.
  return a == b || text::nfc(a) == text::nfc(b);
}

// Two absent folders are the same folder; an absent one never equals a named one, whatever the
// name.
bool sameFolder(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  if (!a || !b) return !a && !b;
  return sameText(*a, *b);
}

// Case-insensitive (secondary strength) comparison in the user's locale.
std::unique_ptr<icu::Collator> makeCollator() {
  icu::Locale locale = icu::Locale::getDefault();
  // The POSIX locale's collation puts every capital before every small letter,
  // so it cannot ignore case; the root order is what that user expects.
  if (std::strcmp(locale.getVariant(), "POSIX") == 0) locale = icu::Locale::getRoot();
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
  if (U_FAILURE(status) || !collator) {
    throw std::runtime_error(std::string("The text collator could not be created: ") + u_errorName(status));
  }
  // Secondary strength ignores case but still tells accents apart: "a" equals "A" and differs from
  // "á".
  collator->setStrength(icu::Collator::SECONDARY);
  collator->setAttribute(UCOL_NORMALIZATION_MODE, UCOL_ON, status);
  return collator;
}

std::string sortKey(const icu::Collator& collator, std::string_view value) {
  const icu::UnicodeString unicode = text::toUnicode(value);
  // The first call, with no buffer, only asks for the length, which includes the key's closing
  // zero byte. The second call fills the string. Keys made by one collator can then be compared
  // byte by byte, which std::string does on unsigned values.
  const int32_t length = collator.getSortKey(unicode, nullptr, 0);
  std::string key(static_cast<std::size_t>(length), '\0');
  collator.getSortKey(unicode, reinterpret_cast<std::uint8_t*>(key.data()), length);
  return key;
}

// Case-insensitive containment: both sides case-folded and composed.
std::string searchForm(std::string_view value) {
  // Decomposing before folding lets letters stored in either form fold alike. Composing afterwards
  // keeps an accent attached to its letter, so "CAFÉ" finds "café" but "cafe" does not.
  return text::nfc(text::caseFolded(text::nfd(value)));
}

// ---- library order ---------------------------------------------------------

// Sorts by folder (none first, then ignoring case), sort index, title
// (ignoring case), id. Names equal when case is ignored are ordered by their
// exact text, and every key is total, so the order is strict and complete.
void sortInLibraryOrder(std::vector<Snippet>& snippets) {
  struct Entry {
    bool hasFolder;
    std::string folderKey;
    std::string folderExact;
    std::int64_t sortIndex;
    std::string titleKey;
    std::string titleExact;
    std::string idText;
    std::size_t position;

    auto key() const { return std::tie(hasFolder, folderKey, folderExact, sortIndex, titleKey, titleExact, idText); }
  };
  const auto collator = makeCollator();
  std::vector<Entry> entries;
  entries.reserve(snippets.size());
  for (std::size_t i = 0; i < snippets.size(); ++i) {
    const Snippet& s = snippets[i];
    // Composed first, so that equivalent spellings of one folder get identical keys and their
    // snippets stay together, ordered by sort index. An absent folder gets an empty name here and
    // is told apart by hasFolder, where false sorts before true.
    const std::string folder = s.folder ? text::nfc(*s.folder) : std::string();
    const std::string title = text::nfc(s.title);
    entries.push_back(Entry{s.folder.has_value(), sortKey(*collator, folder), folder, s.sortIndex,
                            sortKey(*collator, title), title, s.id.text(), i});
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key() < b.key(); });
  std::vector<Snippet> sorted;
  sorted.reserve(snippets.size());
  // Each position occurs once among the entries, so every snippet is moved out exactly once before
  // the vector is replaced.
  for (const auto& entry : entries) sorted.push_back(std::move(snippets[entry.position]));
  snippets = std::move(sorted);
}

std::optional<std::string> normalisedFolder(const std::optional<std::string>& folder) {
  if (!folder) return std::nullopt;
  std::string trimmed = text::trim(*folder);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

Snippet normalised(Snippet snippet) {
  snippet.title = text::trim(snippet.title);
  snippet.folder = normalisedFolder(snippet.folder);
  // A negative index is raised to 0, so it ties with the folder's first snippet and the title
  // decides between them.
  snippet.sortIndex = std::max<std::int64_t>(snippet.sortIndex, 0);
  return snippet;
}

// ---- stored form -----------------------------------------------------------

std::vector<Snippet> decodeSnippetList(const Bytes& data) {
  const Json document = parseJson(stringFromBytes(data));
  if (!document.is_array()) throw JsonDecodingError("the snippet list is not an array");
  std::vector<Snippet> snippets;
  snippets.reserve(document.size());
  for (const auto& element : document) snippets.push_back(fromJson<Snippet>(element));
  return snippets;
}

// A full trial decode whose result is thrown away. A value of another kind than data counts as
// unreadable, as does data that fails to parse or to decode.
bool decodesAsSnippetList(const DefaultsValue& value) {
  if (!value.asData()) return false;
  try {
    decodeSnippetList(*value.asData());
    return true;
  } catch (const JsonDecodingError&) {
    return false;
  } catch (const Json::exception&) {
    return false;
  }
}

}  // namespace

// ---- DefaultsSnippetPersistence ----------------------------------------

DefaultsSnippetPersistence::DefaultsSnippetPersistence(std::shared_ptr<DefaultsStore> defaults, std::string key)
    : defaults_(std::move(defaults)), key_(std::move(key)) {}

std::optional<std::vector<Snippet>> DefaultsSnippetPersistence::loadSnippets() {
  const auto data = defaults_->data(key_);
  if (!data) return std::nullopt;
  // Parser exceptions are turned into JsonDecodingError, the type the decoder itself throws when
  // the document is not an array.
  try {
    return decodeSnippetList(*data);
  } catch (const Json::exception&) {
    throw JsonDecodingError("The stored snippet list is not valid.");
  }
}

void DefaultsSnippetPersistence::saveSnippets(const std::vector<Snippet>& snippets) {
  Json list = Json::array();
  for (const auto& snippet : snippets) list.push_back(toJson(snippet));
  // Encodes before anything is stored, so a failure stores nothing.
  Bytes data = bytesFromString(list.dump());
  // Has to run before the set below, since it inspects the value that set is about to overwrite.
  keepUnreadableValueAside();
  defaults_->set(key_, DefaultsValue::fromData(std::move(data)));
}

void DefaultsSnippetPersistence::keepUnreadableValueAside() {
  const auto stored = defaults_->value(key_);
  if (!stored || decodesAsSnippetList(*stored)) return;
  const std::string base = key_ + ".undecodable";
  std::string aside = base;
  // Looks for the first free side key, so a value put aside earlier is not overwritten by a later
  // one.
  for (int n = 2; defaults_->value(aside); ++n) aside = base + "-" + std::to_string(n);
  defaults_->set(aside, *stored);
}

// ---- SnippetLibraryError -----------------------------------------------------

SnippetLibraryError::SnippetLibraryError(Code code, const Uuid& id)
    : std::runtime_error("No snippet has the id " + id.text() + "."), code_(code), id_(id) {}

SnippetLibraryError SnippetLibraryError::snippetNotFound(const Uuid& id) {
  return SnippetLibraryError(Code::snippetNotFound, id);
}

// ---- StaticSnippetLibrary ----------------------------------------------------

namespace {

// ---- the map of snippets ---------------------------------------------------

using SnippetMap = std::map<Uuid, Snippet>;

std::vector<Snippet> sortedSnippets(const SnippetMap& snippets) {
  std::vector<Snippet> all;
  all.reserve(snippets.size());
  for (const auto& [id, snippet] : snippets) all.push_back(snippet);
  sortInLibraryOrder(all);
  return all;
}

std::vector<Snippet> sortedFolder(const SnippetMap& snippets, const std::optional<std::string>& folder) {
  std::vector<Snippet> inFolder;
  for (const auto& [id, snippet] : snippets) {
    if (sameFolder(snippet.folder, folder)) inFolder.push_back(snippet);
  }
  sortInLibraryOrder(inFolder);
  return inFolder;
}

std::int64_t countInFolder(const SnippetMap& snippets, const std::optional<std::string>& folder) {
  return std::count_if(snippets.begin(), snippets.end(),
                       [&](const auto& entry) { return sameFolder(entry.second.folder, folder); });
}

// Closes gaps and resolves ties while keeping the current order: indices 0, 2, 2 become 0, 1, 2,
// the tie being decided by title and then id. The loop walks sorted copies, so writing to the map
// does not disturb it.
void renumber(SnippetMap& snippets, const std::optional<std::string>& folder) {
  std::int64_t index = 0;
  for (const auto& snippet : sortedFolder(snippets, folder)) snippets.at(snippet.id).sortIndex = index++;
}

// The reference points into the map and lasts only as long as that entry. Callers take a copy
// before they edit the map or release its lock.
const Snippet& snippetWithId(const SnippetMap& snippets, const Uuid& id) {
  const auto found = snippets.find(id);
  if (found == snippets.end()) throw SnippetLibraryError::snippetNotFound(id);
  return found->second;
}

}  // namespace

StaticSnippetLibrary::StaticSnippetLibrary(std::vector<Snippet> snippets, SnippetExpansionContext expansionContext,
                                           std::shared_ptr<SnippetPersisting> persistence)
    : expander_(std::move(expansionContext)), persistence_(std::move(persistence)) {
  std::optional<std::vector<Snippet>> stored;
  if (persistence_) {
    try {
      stored = persistence_->loadSnippets();
    } catch (const std::exception&) {
      // An unreadable list starts the library from the seed; the persistence
      // keeps the unreadable data aside before it is overwritten.
    }
  }
  SnippetMap loaded;
  // Both sources are owned here, so their snippets can be moved out. Emplace does nothing when the
  // id is already present, which is what makes the first of two duplicates win.
  for (auto& snippet : stored ? *stored : snippets) {
    Snippet kept = normalised(std::move(snippet));
    loaded.emplace(kept.id, std::move(kept));
  }
  std::vector<std::optional<std::string>> folders;
  for (const auto& entry : loaded) {
    // Not a structured binding: clang 14 (the fuzz build) cannot capture one in a lambda.
    const Snippet& snippet = entry.second;
    // Collects each folder once, treating equivalent spellings as one, so that each group is
    // renumbered a single time. The absent folder is a group of its own.
    if (std::none_of(folders.begin(), folders.end(), [&](const auto& f) { return sameFolder(f, snippet.folder); })) {
      folders.push_back(snippet.folder);
    }
  }
  for (const auto& folder : folders) renumber(loaded, folder);
  MutexLock lock(mutex_);
  snippetsByID_ = std::move(loaded);
}

// Gives a change its working copy. The caller holds changeMutex_, so no other change can commit
// between this copy and its own saveAndCommit.
StaticSnippetLibrary::SnippetMap StaticSnippetLibrary::current() const {
  MutexLock lock(mutex_);
  return snippetsByID_;
}

// Call with changeMutex_ held. The save runs without mutex_, so readers are not held up by it; if
// it throws, the assignment is never reached and the old map stays.
void StaticSnippetLibrary::saveAndCommit(SnippetMap next) {
  if (persistence_) persistence_->saveSnippets(sortedSnippets(next));
  MutexLock lock(mutex_);
  snippetsByID_ = std::move(next);
}

std::vector<Snippet> StaticSnippetLibrary::allSnippets() const {
  MutexLock lock(mutex_);
  return sortedSnippets(snippetsByID_);
}

std::vector<Snippet> StaticSnippetLibrary::snippets(const std::optional<std::string>& folder) const {
  MutexLock lock(mutex_);
  return sortedFolder(snippetsByID_, normalisedFolder(folder));
}

std::vector<std::string> StaticSnippetLibrary::folders() const {
  std::vector<std::string> names;
  {
    MutexLock lock(mutex_);
    for (const auto& [id, snippet] : snippetsByID_) {
      if (!snippet.folder) continue;
      const auto& name = *snippet.folder;
      // Of equivalent spellings, the first met in id order is the one returned.
      if (std::none_of(names.begin(), names.end(), [&](const auto& n) { return sameText(n, name); })) {
        names.push_back(name);
      }
    }
  }
  // Collation works on the copied names, after the lock is released. Names that differ only in
  // case get equal collation keys, so the exact text decides their order.
  const auto collator = makeCollator();
  std::vector<std::pair<std::tuple<std::string, std::string>, std::string>> keyed;
  keyed.reserve(names.size());
  for (auto& name : names) {
    const std::string exact = text::nfc(name);
    keyed.emplace_back(std::tuple{sortKey(*collator, exact), exact}, std::move(name));
  }
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  names.clear();
  for (auto& [key, name] : keyed) names.push_back(std::move(name));
  return names;
}

std::vector<Snippet> StaticSnippetLibrary::search(std::string_view query) const {
  const std::string trimmed = text::trim(query);
  // The matching below runs on a copy, with no lock held. Since erasing keeps the relative order,
  // the result is still in library order.
  auto all = allSnippets();
  if (trimmed.empty()) return all;
  const std::string needle = searchForm(trimmed);
  const auto contains = [&](std::string_view haystack) {
    return searchForm(haystack).find(needle) != std::string::npos;
  };
  std::erase_if(all, [&](const Snippet& s) {
    return !(contains(s.title) || contains(s.body) || (s.folder && contains(*s.folder)));
  });
  return all;
}

std::optional<Snippet> StaticSnippetLibrary::snippet(const Uuid& id) const {
  MutexLock lock(mutex_);
  const auto found = snippetsByID_.find(id);
  if (found == snippetsByID_.end()) return std::nullopt;
  return found->second;
}

Snippet StaticSnippetLibrary::add(Snippet snippet) {
  MutexLock change(changeMutex_);
  SnippetMap next = current();
  // Normalising comes before counting, so "Work " is counted as the folder "Work" and a blank name
  // as no folder.
  snippet = normalised(std::move(snippet));
  SnippetValidator::validate(snippet);
  // The count is the next free position: in a folder holding 0, 1, 2 a new snippet gets 3 and so
  // goes last.
  snippet.sortIndex = countInFolder(next, snippet.folder);
  const Uuid id = snippet.id;
  const auto folder = snippet.folder;
  next.insert_or_assign(id, std::move(snippet));
  renumber(next, folder);
  // Read back after renumbering, so the caller receives the index that was really stored. It is
  // taken before the map is moved away.
  Snippet added = next.at(id);
  saveAndCommit(std::move(next));
  return added;
}

Snippet StaticSnippetLibrary::update(Snippet snippet) {
  MutexLock change(changeMutex_);
  SnippetMap next = current();
  // A copy, not a reference: the old folder is still needed after the entry has been overwritten.
  const Snippet before = snippetWithId(next, snippet.id);
  snippet = normalised(std::move(snippet));
  SnippetValidator::validate(snippet);
  // A snippet that changes folder goes to the end of the new one. Otherwise the given index stands
  // and may tie: giving C index 0 beside A at 0 leaves their titles to decide which comes first.
  if (!sameFolder(snippet.folder, before.folder)) snippet.sortIndex = countInFolder(next, snippet.folder);
  const Uuid id = snippet.id;
  const auto folder = snippet.folder;
  next.insert_or_assign(id, std::move(snippet));
  // Closes the gap in the old folder. When the folder is unchanged, the second call finds the
  // indices already in sequence.
  renumber(next, before.folder);
  renumber(next, folder);
  Snippet updated = next.at(id);
  saveAndCommit(std::move(next));
  return updated;
}

void StaticSnippetLibrary::deleteSnippet(const Uuid& id) {
  MutexLock change(changeMutex_);
  SnippetMap next = current();
  const Snippet before = snippetWithId(next, id);
  next.erase(id);
  renumber(next, before.folder);
  saveAndCommit(std::move(next));
}

void StaticSnippetLibrary::move(const Uuid& id, const std::optional<std::string>& toFolder, std::int64_t at) {
  MutexLock change(changeMutex_);
  SnippetMap next = current();
  Snippet moving = snippetWithId(next, id);
  const auto from = moving.folder;
  const auto target = normalisedFolder(toFolder);
  moving.folder = target;
  next.insert_or_assign(id, moving);
  renumber(next, from);

  auto others = sortedFolder(next, target);
  // The moved snippet is taken out first, so the requested position counts only the others. With
  // A, B, C, moving A to 1 gives B, A, C.
  std::erase_if(others, [&](const Snippet& s) { return s.id == id; });
  // Out-of-range positions are pulled to the nearest end: with two others, -1 becomes 0 and 9
  // becomes 2, which appends.
  const auto position = static_cast<std::size_t>(std::clamp<std::int64_t>(at, 0, std::ssize(others)));
  others.insert(others.begin() + static_cast<std::ptrdiff_t>(position), next.at(id));
  std::int64_t index = 0;
  for (const auto& snippet : others) next.at(snippet.id).sortIndex = index++;
  saveAndCommit(std::move(next));
}

std::string StaticSnippetLibrary::expand(const Uuid& id) const {
  return expander_.expand(copyOf(id));
}

// Uses a temporary expander for the given context; the library's own expander and its context stay
// as they are.
std::string StaticSnippetLibrary::expand(const Uuid& id, const SnippetExpansionContext& context) const {
  return SnippetExpander(context).expand(copyOf(id));
}

Snippet StaticSnippetLibrary::copyOf(const Uuid& id) const {
  MutexLock lock(mutex_);
  // The copy is made before the lock is released, so the caller never holds a reference into the
  // shared map.
  return snippetWithId(snippetsByID_, id);
}

}  // namespace pellary
