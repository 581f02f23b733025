/*
 * Fixes the exact output of the seeded generators, since recorded seeds are of use only while the
 * stream stays the same. The tests run a second generator from the same seed in lockstep and
 * compare values and state, which shows how many draws each operation takes. The last test covers
 * the byte source shared between threads.
 */
#include "core/qa/deterministic_generators.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>
#include <vector>

namespace pellary {
namespace {

TEST(QADeterministicFuzzGeneratorTest, FollowsTheSplitMix64ReferenceSequence) {
  struct Reference {
    std::uint64_t seed;
    std::vector<std::uint64_t> values;
  };
  const Reference references[] = {
      {0,
       {0xe220a8397b1dcdafULL, 0x6e789e6aa1b965f4ULL, 0x06c45d188009454fULL, 0xf88bb8a8724c81ecULL,
        0x1b39896a51a8749bULL}},
      {1234567,
       {6457827717110365317ULL, 3203168211198807973ULL, 9817491932198370423ULL, 4593380528125082431ULL,
        16408922859458223821ULL}},
  };
  for (const auto& reference : references) {
    QADeterministicFuzzGenerator generator(reference.seed);
    for (std::uint64_t expected : reference.values) EXPECT_EQ(generator.next(), expected) << reference.seed;
  }
}

TEST(QADeterministicFuzzGeneratorTest, DrawCountsPerOperation) {
  QADeterministicFuzzGenerator generator(99);
  QADeterministicFuzzGenerator reference(99);

  // The result can only be 0, yet one draw is still taken, so the position in the stream does not
  // depend on the bound.
  EXPECT_EQ(generator.integer(1), 0);
  reference.next();
  EXPECT_EQ(generator.state, reference.state);

  EXPECT_TRUE(generator.data(0).empty());
  EXPECT_EQ(generator.state, reference.state);

  const Bytes three = generator.data(3);
  ASSERT_EQ(three.size(), 3u);
  // Each byte costs a full draw and uses its low eight bits; the other 56 are discarded. Packing
  // eight bytes into a draw would change every later value.
  for (std::uint8_t byte : three) EXPECT_EQ(byte, static_cast<std::uint8_t>(reference.next() & 0xff));

  EXPECT_EQ(generator.boolean(), reference.next() % 2 == 0);
  EXPECT_EQ(generator.integer(10), static_cast<std::int64_t>(reference.next() % 10));

  const Uuid uuid = generator.uuid();
  // The bytes are raw draws, with no version or variant bits forced in. The state check that
  // follows shows that nothing more was drawn.
  for (std::uint8_t byte : uuid.bytes()) EXPECT_EQ(byte, static_cast<std::uint8_t>(reference.next() & 0xff));
  EXPECT_EQ(generator.state, reference.state);
  EXPECT_EQ(QADeterministicFuzzGenerator(5).uuid(), QADeterministicFuzzGenerator(5).uuid());
}

TEST(QADeterministicFuzzGeneratorTest, CopiesContinueIndependently) {
  QADeterministicFuzzGenerator original(7);
  original.next();
  QADeterministicFuzzGenerator copy = original;
  const std::uint64_t fromOriginal = original.next();
  original.next();
  EXPECT_EQ(copy.next(), fromOriginal);
  // Usable with the standard library's random functions.
  std::vector<int> values{1, 2, 3, 4, 5};
  std::shuffle(values.begin(), values.end(), copy);
  // Only the size is checked because the standard leaves the permutation made by std::shuffle to
  // the library.
  EXPECT_EQ(values.size(), 5u);
}

TEST(QASeededSecureRandomGeneratorTest, ContinuesOneStreamAcrossCallsAndThreads) {
  QASeededSecureRandomGenerator seeded(42);
  QADeterministicFuzzGenerator reference(42);
  EXPECT_EQ(seeded.bytes(32), reference.data(32));
  EXPECT_EQ(seeded.bytes(5), reference.data(5));

  // Concurrent callers get disjoint consecutive pieces: together they are
  // exactly the next 8 × 100 bytes of the stream, each piece intact.
  const Bytes expected = reference.data(800);
  std::vector<Bytes> pieces(8);
  std::vector<std::thread> threads;
  // pieces already has its final size, so each thread writes its own element and nothing is
  // reallocated. i is captured by value because the loop goes on changing it.
  for (std::size_t i = 0; i < pieces.size(); ++i) threads.emplace_back([&, i] { pieces[i] = seeded.bytes(100); });
  for (auto& thread : threads) thread.join();
  std::vector<std::size_t> offsets;
  for (const Bytes& piece : pieces) {
    bool found = false;
    // Which thread gets which piece is up to the scheduler, so each piece is looked up at the
    // multiples of 100. Bytes interleaved between two callers would match none of them.
    for (std::size_t offset = 0; offset < expected.size(); offset += 100) {
      if (std::equal(piece.begin(), piece.end(), expected.begin() + static_cast<std::ptrdiff_t>(offset))) {
        offsets.push_back(offset);
        found = true;
      }
    }
    EXPECT_TRUE(found);
  }
  std::sort(offsets.begin(), offsets.end());
  // After sorting, std::unique returns the end when no two offsets are equal. Eight distinct
  // offsets out of eight possible ones mean the whole stretch was handed out once.
  EXPECT_EQ(std::unique(offsets.begin(), offsets.end()), offsets.end());
  EXPECT_EQ(offsets.size(), 8u);
}

}  // namespace
}  // namespace pellary
