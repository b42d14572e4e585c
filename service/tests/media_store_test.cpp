/*
 * Tests media storage in two parts: pure functions that map an upload's content type to an
 * extension and a stored key back to how it is served, and a MediaStore backed by a folder or by
 * PostgreSQL. Keys are 64 lowercase hex characters, a dot and the extension, so the same bytes
 * with the same extension give one key. The parameterised tests run once per store kind, each on a
 * store that SetUp opens fresh. The last two tests check a disk that refuses writes and a server
 * that cannot be reached.
 */
#include "service/media_store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "test_stores.h"

namespace scribbix::service {
namespace {

namespace fs = std::filesystem;
using testing::StoreKind;
using testing::TestDatabase;

// Images take only image types, while files take any well-formed type. The type is matched without
// regard to case and after dropping any parameters, so "IMAGE/JPEG; q=1" gives jpg. Malformed
// types get no extension on either route.
TEST(MediaTypes, EachRouteTakesItsTypes) {
  struct Case {
    const char* type;
    std::optional<std::string> image, file;
  };
  const Case cases[] = {
      {"image/png", "png", "png"},
      {"IMAGE/JPEG; q=1", "jpg", "jpg"},
      {"video/mp4", std::nullopt, "mp4"},
      {"audio/x-wav", std::nullopt, "wav"},
      {"application/pdf", std::nullopt, "pdf"},
      // Types a browser would run are kept as plain bytes.
      {"text/html", std::nullopt, "bin"},
      {"application/javascript", std::nullopt, "bin"},
      {"video/x-never-seen", std::nullopt, "bin"},
      {"", std::nullopt, std::nullopt},
      {"nonsense", std::nullopt, std::nullopt},
      {"/png", std::nullopt, std::nullopt},
      {"../../etc/passwd", std::nullopt, std::nullopt},
      {"text/pl ain", std::nullopt, std::nullopt},
  };
  for (auto& c : cases) {
    EXPECT_EQ(media_extension(c.type, UploadKind::kImage), c.image) << c.type;
    EXPECT_EQ(media_extension(c.type, UploadKind::kFile), c.file) << c.type;
  }
}

// A key is served only if it is exactly 64 lowercase hex characters plus a known extension;
// uppercase, 65 characters, a path prefix or an unknown extension give nullopt. in_place is true
// for image, video and audio and false for pdf and bin.
TEST(MediaTypes, KeysTellHowTheyAreServed) {
  const std::string hex(64, 'a');
  struct Case {
    std::string key;
    std::optional<std::string> type;
    bool in_place;
  };
  const Case cases[] = {
      {hex + ".png", "image/png", true},
      {hex + ".svg", "image/svg+xml", true},
      {hex + ".webm", "video/webm", true},
      {hex + ".wav", "audio/wav", true},
      {hex + ".pdf", "application/pdf", false},
      {hex + ".bin", "application/octet-stream", false},
      {hex + ".exe", std::nullopt, false},
      {hex + ".", std::nullopt, false},
      {std::string(64, 'A') + ".png", std::nullopt, false},
      {"../" + hex.substr(3) + ".png", std::nullopt, false},
      {hex + "0.png", std::nullopt, false},
  };
  for (auto& c : cases) {
    auto s = media_serving_of_key(c.key);
    ASSERT_EQ(s.has_value(), c.type.has_value()) << c.key;
    if (!s) continue;
    EXPECT_EQ(s->type, *c.type) << c.key;
    EXPECT_EQ(s->in_place, c.in_place) << c.key;
  }
}

// The folder beside the embedded store, the database with PostgreSQL.
class MediaStoreTest : public ::testing::TestWithParam<StoreKind> {
 protected:
  void SetUp() override {
    db_ = std::make_unique<TestDatabase>(GetParam());
    // The folder name carries the process id and test name, so concurrent runs and tests do not
    // share files; remove_all clears whatever an earlier run left behind.
    if (GetParam() == StoreKind::kSqlite) {
      folder_ = fs::temp_directory_path() / ("scribbix-media-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
      fs::remove_all(folder_);
      media_ = open_folder_media_store(folder_.string());
    } else {
      // The PostgreSQL media store relies on the schema that open() creates; in the folder case
      // the database is never opened.
      db_->open();  // migrates
      media_ = open_postgres_media_store(db_->where());
    }
  }
  void TearDown() override {
    if (!folder_.empty()) fs::remove_all(folder_);
  }
  std::unique_ptr<TestDatabase> db_;
  fs::path folder_;
  std::unique_ptr<MediaStore> media_;
};

TEST_P(MediaStoreTest, StoresOncePerContentAndGivesTheBytesBack) {
  std::string error;
  const std::string bytes("\0\x01\xff binary\0 bytes", 17);
  auto key = media_->put(bytes, "mp4", error);
  ASSERT_TRUE(key) << error;
  // 64 key characters plus ".mp4" make 68.
  EXPECT_EQ(key->size(), 68u);
  EXPECT_EQ(key->substr(64), ".mp4");
  // The same bytes with the same extension give back the same key.
  EXPECT_EQ(media_->put(bytes, "mp4", error), key) << error;
  // The same bytes as another type are another file.
  auto other = media_->put(bytes, "bin", error);
  ASSERT_TRUE(other) << error;
  EXPECT_NE(*other, *key);

  std::string got;
  ASSERT_EQ(media_->get(*key, got, error), MediaStore::Found::kYes) << error;
  EXPECT_EQ(got, bytes);
  // An absent key is kNo, not kFailed, and a path-shaped key is treated as absent.
  EXPECT_EQ(media_->get(std::string(64, '0') + ".mp4", got, error), MediaStore::Found::kNo);
  EXPECT_EQ(media_->get("../../etc/passwd", got, error), MediaStore::Found::kNo);
  EXPECT_FALSE(media_->put(bytes, "exe", error));
}

// Thread 0 writes exactly kMediaMaxBytes and the others append their index, so each content
// differs. Each keys[i] is written by one thread only, and every read must return the matching
// bytes whole.
TEST_P(MediaStoreTest, AFileOfTheLargestSizeFromSeveralThreadsAtOnce) {
  const std::string big(kMediaMaxBytes, 'x');
  std::vector<std::optional<std::string>> keys(3);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < keys.size(); ++i)
    threads.emplace_back([&, i] {
      std::string error;
      keys[i] = media_->put(i == 0 ? big : big + std::to_string(i), "wav", error);
    });
  for (auto& t : threads) t.join();
  for (auto& k : keys) ASSERT_TRUE(k);
  std::string got, error;
  ASSERT_EQ(media_->get(*keys[0], got, error), MediaStore::Found::kYes) << error;
  EXPECT_EQ(got, big);
  ASSERT_EQ(media_->get(*keys[2], got, error), MediaStore::Found::kYes) << error;
  EXPECT_EQ(got, big + "2");
}

TEST_P(MediaStoreTest, ANewStoreOnTheSameDataServesWhatTheFirstStored) {
  std::string error;
  auto key = media_->put("shared", "png", error);
  ASSERT_TRUE(key) << error;
  // Reopening on the same folder or connection string shows that the key is found from stored
  // data, not from the first store's memory.
  auto second = GetParam() == StoreKind::kSqlite ? open_folder_media_store(folder_.string())
                                                 : open_postgres_media_store(db_->where());
  std::string got;
  ASSERT_EQ(second->get(*key, got, error), MediaStore::Found::kYes) << error;
  EXPECT_EQ(got, "shared");
}

SCRIBBIX_BOTH_STORES(MediaStoreTest);

TEST(FolderMediaStore, ARefusedDiskIsAnErrorNotAKey) {
  fs::path base = fs::temp_directory_path() / ("scribbix-media-blocked-" + std::to_string(::getpid()));
  fs::remove_all(base);
  // A regular file where the folder should be makes put fail, and the failure must come back as
  // error text.
  std::ofstream(base) << "a file where the folder should be";
  auto media = open_folder_media_store(base.string());
  std::string error;
  EXPECT_FALSE(media->put("bytes", "png", error));
  EXPECT_FALSE(error.empty());
  fs::remove_all(base);
}

TEST(PostgresMediaStore, AnUnreachableServerFailsWithoutHangingOrLeakingTheConnectionWords) {
  // Nothing listens on port 1 on loopback, and connect_timeout bounds the wait. The error must not
  // echo the password, and get reports kFailed rather than kNo.
  auto media = open_postgres_media_store("host=127.0.0.1 port=1 password=secret-word connect_timeout=2");
  std::string error, got;
  EXPECT_FALSE(media->put("bytes", "png", error));
  EXPECT_EQ(error.find("secret-word"), std::string::npos);
  EXPECT_EQ(media->get(std::string(64, 'a') + ".png", got, error), MediaStore::Found::kFailed);
}

}  // namespace
}  // namespace scribbix::service
