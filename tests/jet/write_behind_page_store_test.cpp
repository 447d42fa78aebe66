// The write-behind page store: runs of pages are written on a thread of the
// store's own, so every read must see the last page written wherever it is
// (gathered, on its way, in the file), and a run that cannot be written must
// still fail the work that wrote it.
#include "jet/write_behind_page_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "jet/error.h"
#include "readers.h"

namespace {

constexpr std::uint32_t k_page = 4096;

std::vector<std::uint8_t> page_of(std::uint32_t page, std::uint8_t version) {
  std::vector<std::uint8_t> p(k_page, version);
  p[0] = static_cast<std::uint8_t>(page);
  p[1] = static_cast<std::uint8_t>(page >> 8);
  return p;
}

std::vector<std::uint8_t> read_page(jet::write_behind_page_store& store, std::uint32_t page) {
  std::vector<std::uint8_t> p(k_page);
  store.read(page, p.data());
  return p;
}

class WriteBehindPageStore : public testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.file("store.mdb");
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd_, 0);
  }
  void TearDown() override {
    if (fd_ >= 0)
      ::close(fd_);
  }
  jet_test::scratch_dir dir_;
  std::filesystem::path path_;
  int fd_ = -1;
};

// Pages written in order (runs of 256 pages handed over one after the
// other, past a sync ahead), written again and out of order, read back at
// every step: each read gives the last version, before and after the sync
// and from a new store on the file.
TEST_F(WriteBehindPageStore, ReadsSeeTheLastWriteWhereverItIs) {
  constexpr std::uint32_t k_pages = 5000;  // 20 MB
  std::vector<std::uint8_t> version(k_pages, 0);
  {
    jet::write_behind_page_store store(fd_, k_page);
    for (std::uint32_t p = 0; p < k_pages; ++p) {
      version[p] = 1;
      store.write(p, page_of(p, 1).data());
      // A page long written, the last of the run handed over before this
      // one's, this one.
      const std::uint32_t before_run = p < 256 ? 0 : p - p % 256 - 1;
      for (std::uint32_t q : {p / 2, before_run, p})
        EXPECT_EQ(read_page(store, q), page_of(q, version[q])) << p << " " << q;
    }
    for (std::uint32_t p : {4999u, 3u, 500u, 255u, 256u, 4998u}) {
      version[p] = static_cast<std::uint8_t>(version[p] + 1);
      store.write(p, page_of(p, version[p]).data());
      for (std::uint32_t q : {3u, 255u, 256u, 500u, 4998u, 4999u})
        EXPECT_EQ(read_page(store, q), page_of(q, version[q])) << p << " " << q;
    }
    EXPECT_EQ(store.page_count(), k_pages);
    store.sync();
    for (std::uint32_t q = 0; q < k_pages; ++q)
      ASSERT_EQ(read_page(store, q), page_of(q, version[q])) << q;
  }
  jet::write_behind_page_store again(fd_, k_page);
  EXPECT_EQ(again.page_count(), k_pages);
  for (std::uint32_t q = 0; q < k_pages; ++q)
    ASSERT_EQ(read_page(again, q), page_of(q, version[q])) << q;
}

// Runs of pages read at once give what reading them one by one gives,
// wherever each page is: gathered, on its way, in the file, past the end.
TEST_F(WriteBehindPageStore, RunsOfPagesReadAsPageByPage) {
  jet::write_behind_page_store store(fd_, k_page);
  auto same = [&](std::uint32_t first, std::uint32_t count) {
    std::vector<std::uint8_t> run(std::size_t{count} * k_page);
    store.read_pages(first, count, run.data());
    for (std::uint32_t i = 0; i < count; ++i) {
      const auto one = read_page(store, first + i);
      ASSERT_TRUE(std::equal(one.begin(), one.end(), run.begin() + std::size_t{i} * k_page))
          << first << " + " << i;
    }
  };
  for (std::uint32_t p = 0; p < 1200; ++p) {
    store.write(p, page_of(p, 1).data());
    if (p % 97 == 0) {
      store.write(p / 3, page_of(p / 3, 2).data());
      same(p > 40 ? p - 40 : 0, 56);
      same(p / 3 > 5 ? p / 3 - 5 : 0, 11);
    }
  }
  store.sync();
  same(0, 16);
  same(1190, 16);
}

// Pages written as a table whose index is built along its rows writes
// them: in order but for every fifth page, which comes four pages later
// (near the end of a run, after the run was handed over), and one page not
// written again at all. Every read gives the last version written, the one
// in the file for a page skipped so far, and so does a new store.
TEST_F(WriteBehindPageStore, PagesWrittenLateAmongTheOthers) {
  constexpr std::uint32_t k_pages = 3000;
  constexpr std::uint32_t k_never = 1001;
  std::vector<std::uint8_t> version(k_pages, 1);
  {
    jet::write_behind_page_store store(fd_, k_page);
    for (std::uint32_t p = 0; p < k_pages; ++p)
      store.write(p, page_of(p, 1).data());
    store.sync();
    auto write = [&](std::uint32_t p) {
      version[p] = 2;
      store.write(p, page_of(p, 2).data());
    };
    for (std::uint32_t p = 0; p < k_pages; ++p) {
      if (p % 5 == 1)
        continue;  // written with p + 4
      if (p % 5 == 0 && p >= 5 && p - 4 != k_never)
        write(p - 4);
      write(p);
      for (std::uint32_t q : {p, p - p % 5 + 1, p < 300 ? 0 : p - 300, k_never}) {
        if (q < k_pages) {
          ASSERT_EQ(read_page(store, q), page_of(q, version[q])) << p << " " << q;
        }
      }
    }
    store.sync();
    for (std::uint32_t q = 0; q < k_pages; ++q)
      ASSERT_EQ(read_page(store, q), page_of(q, version[q])) << q;
  }
  jet::write_behind_page_store again(fd_, k_page);
  for (std::uint32_t q = 0; q < k_pages; ++q)
    ASSERT_EQ(read_page(again, q), page_of(q, version[q])) << q;
  EXPECT_EQ(version[k_never], 1);
  EXPECT_EQ(version[k_pages - 4], 1);  // the last fifth page was not written again either
}

// A file cut short: the pages past its new end read as zeros, even those
// of the run written last.
TEST_F(WriteBehindPageStore, PagesPastAShorterEndReadAsZeros) {
  jet::write_behind_page_store store(fd_, k_page);
  for (std::uint32_t p = 0; p < 300; ++p)
    store.write(p, page_of(p, 1).data());
  store.resize(100);
  EXPECT_EQ(store.page_count(), 100u);
  EXPECT_EQ(read_page(store, 99), page_of(99, 1));
  EXPECT_EQ(read_page(store, 299), std::vector<std::uint8_t>(k_page, 0));
  EXPECT_EQ(std::filesystem::file_size(path_), 100u * k_page);
}

// A run that cannot be written (here: a descriptor open for reading only)
// fails a later call with 3043 and the system's reason, and the calls after
// it too: nothing reports success over lost pages.
TEST_F(WriteBehindPageStore, AFailedRunFailsTheCallsAfterIt) {
  const int read_only = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(read_only, 0);
  {
    jet::write_behind_page_store store(read_only, k_page);
    auto fails = [&](const char* what, auto&& call) {
      try {
        call();
        ADD_FAILURE() << what << " succeeded";
      } catch (const jet::error& e) {
        EXPECT_EQ(e.number(), 3043) << what;
        EXPECT_NE(std::string(e.what()).find("Cannot write the database file"), std::string::npos)
            << what << ": " << e.what();
      }
    };
    for (std::uint32_t p = 0; p < 10; ++p)
      store.write(p, page_of(p, 1).data());
    fails("sync", [&] { store.sync(); });
    fails("read", [&] { read_page(store, 20); });
    fails("resize", [&] { store.resize(5); });
  }
  ::close(read_only);
}

// Pages still on their way when the store is destroyed and that cannot be
// written: the destructor cannot raise, so it tells the report it was given
// why (the driver traces it), once.
TEST_F(WriteBehindPageStore, PagesLostAtTheEndAreReported) {
  const int read_only = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(read_only, 0);
  std::vector<std::string> reports;
  {
    jet::write_behind_page_store store(
        read_only, k_page, [&](std::string_view reason) { reports.emplace_back(reason); });
    for (std::uint32_t p = 0; p < 10; ++p)
      store.write(p, page_of(p, 1).data());
  }
  ::close(read_only);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("Cannot write the database file"), std::string::npos) << reports[0];
}

}  // namespace
