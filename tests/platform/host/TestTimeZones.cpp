// Zone names of the host's database, the zone /etc/localtime stands for, and this process's TZ.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/host/TimeZones.h"

namespace {

namespace fs = std::filesystem;
using platform::host::host_zone;
using platform::host::is_zone_name;

// Each row goes through is_zone_name, which must accept a name and leave the reason empty, or
// refuse it and give a reason. Refusals cover names that do exist in the zone folder but are not
// zones, such as a subfolder and a table.
TEST(TimeZones, OnlyZoneFilesOfTheHostsDatabaseAreNames) {
  struct Row {
    const char* label;
    const char* name;
    bool zone;
  };
  const Row rows[] = {
      {"region and city", "Europe/Berlin", true},
      {"three parts", "America/Argentina/Buenos_Aires", true},
      {"UTC", "UTC", true},
      {"empty", "", false},
      {"unknown", "Europe/Atlantis", false},
      {"a folder of zones", "Europe", false},
      {"absolute path", "/usr/share/zoneinfo/Europe/Berlin", false},
      {"a TZ file form", ":Europe/Berlin", false},
      {"out of the folder", "../../../etc/passwd", false},
      {"a POSIX rule", "CET-1CEST,M3.5.0,M10.5.0/3", false},
      // A file of the folder that is not a zone.
      {"the folder's table", "zone1970.tab", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Fresh for each row, so a reason left by an earlier row cannot satisfy the check.
    std::string why;
    EXPECT_EQ(is_zone_name(row.name, why), row.zone);
    EXPECT_EQ(why.empty(), row.zone) << why;
  }
}

class HostZone : public ::testing::Test {
 protected:
  HostZone() {
    char name[] = "/tmp/morrowset-zones-XXXXXX";
    m_work = ::mkdtemp(name);
  }
  ~HostZone() override { fs::remove_all(m_work); }
  fs::path m_work;
};

TEST_F(HostZone, ALinkIntoTheZoneFolderGivesTheZonesName) {
  const fs::path link = m_work / "localtime";
  fs::create_symlink("/usr/share/zoneinfo/Asia/Tokyo", link);
  EXPECT_EQ(host_zone(link), "Asia/Tokyo");
  // Replaced by renaming a new link over it, as a change of the host's zone does.
  fs::create_symlink("../../usr/share/zoneinfo/America/New_York", m_work / "next");
  // The new link's relative target is resolved from the work folder, two levels below the root, so
  // ../../usr leads to /usr. Renaming within the folder keeps that true.
  fs::rename(m_work / "next", link);
  EXPECT_EQ(host_zone(link), "America/New_York");
}

TEST_F(HostZone, ACopiedFileIsNamedAsAFileAndNoneIsUtc) {
  const fs::path copy = m_work / "localtime";
  fs::copy_file("/usr/share/zoneinfo/Asia/Tokyo", copy);
  // The content alone does not tell the zone's name, so the answer is the file's path behind a
  // colon, the form TZ takes for a file.
  EXPECT_EQ(host_zone(copy), ":" + copy.string());
  EXPECT_EQ(host_zone(m_work / "missing"), "UTC");
}

// Swaps the file behind an unchanged TZ value. The C library may keep the rules it has loaded
// while the string stays the same, so use_zone has to make it read the file again.
TEST(TimeZones, UseZoneReadsAZoneAgainUnderTheSameName) {
  const char* before = std::getenv("TZ");
  // Copied before use_zone changes TZ, since the pointer from getenv may not outlive that. Later
  // the pointer is only tested for null.
  const std::string saved = before ? before : "";
  char name[] = "/tmp/morrowset-zones-XXXXXX";
  const fs::path work = ::mkdtemp(name);
  const fs::path zone = work / "zone";
  fs::copy_file("/usr/share/zoneinfo/Asia/Tokyo", zone);
  const auto offset_now = [] {
    // A fixed instant makes the expected offsets independent of the day the test runs.
    const time_t t = 1'800'000'000;
    tm fields{};
    localtime_r(&t, &fields);
    return fields.tm_gmtoff;
  };
  ASSERT_TRUE(platform::host::use_zone(":" + zone.string()));
  EXPECT_EQ(offset_now(), 9 * 3600);
  fs::copy_file("/usr/share/zoneinfo/Asia/Kolkata", zone, fs::copy_options::overwrite_existing);
  ASSERT_TRUE(platform::host::use_zone(":" + zone.string()));
  // Kolkata is 5 hours 30 minutes ahead, 19800 seconds; the old Tokyo rules would still give
  // 32400.
  EXPECT_EQ(offset_now(), 5 * 3600 + 1800);
  EXPECT_EQ(std::string(std::getenv("TZ")), ":" + zone.string());
  // An unset TZ and an empty one mean different things, so the variable is removed if it was not
  // there before.
  if (before) {
    ::setenv("TZ", saved.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
  fs::remove_all(work);
}

}  // namespace
