#include "ole/ole_ptr.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

struct engine_object : ole_counted {
  explicit engine_object(int& deleted) : deleted_(deleted) {}
  ~engine_object() override { ++deleted_; }
  int& deleted_;
};

// A factory that hands out a new reference through an out parameter.
void create_object(int& deleted, engine_object** out) {
  *out = new engine_object(deleted);
  (*out)->add_ref();
}

TEST(OleComPtr, TheLastHolderDeletesTheObject) {
  int deleted = 0;
  {
    ole_com_ptr<engine_object> a;
    create_object(deleted, a.out());
    EXPECT_EQ(ole_get_refs(a.get()), 1u);
    {
      ole_com_ptr<engine_object> b(a.get());
      ole_com_ptr<engine_object> c = b;
      EXPECT_EQ(ole_get_refs(a.get()), 3u);
    }
    EXPECT_EQ(ole_get_refs(a.get()), 1u);
    EXPECT_EQ(deleted, 0);
  }
  EXPECT_EQ(deleted, 1);
}

TEST(OleComPtr, ReleaseIsTracedWithTheReferencesLeft) {
  auto path =
      std::filesystem::temp_directory_path() /
      ("ole_ptr_trace_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  int deleted = 0;
  {
    tk_trace_log log(path.string(), 1, true, true, false);
    ole_com_ptr<engine_object> empty;  // releases nothing, traces nothing
    {
      auto a = ole_com_ptr<engine_object>::adopt(new engine_object(deleted));
      a->add_ref();  // adopt takes over one reference: make it the caller's
      ole_com_ptr<engine_object> b(a.get());
    }
  }
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  std::filesystem::remove(path);
  EXPECT_EQ(ss.str(),
            "ole_com_ptr<T>::~ole_com_ptr() - 1 refs left\r\n"
            "ole_com_ptr<T>::~ole_com_ptr() - 0 refs left\r\n");
  EXPECT_EQ(deleted, 1);
}

TEST(OleComPtr, MisuseIsAnInternalError) {
  int deleted = 0;
  ole_com_ptr<engine_object> empty;
  EXPECT_THROW(empty.operator->(), tk_mail_assertion);
  EXPECT_THROW(ole_get_refs(static_cast<engine_object*>(nullptr)), tk_mail_assertion);
  ole_com_ptr<engine_object> held(new engine_object(deleted));
  EXPECT_THROW(held.out(), tk_mail_assertion);  // would leak the held reference
}

}  // namespace
