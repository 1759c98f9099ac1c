#include <gtest/gtest.h>

#include <string>

#include "cleaned_folder.h"

namespace {

TEST(CleanedFolder, InsideAFolderAsWindowsComparesPaths) {
  struct Case {
    const char* path;
    const char* folder;
    bool inside;
  };
  const Case cases[] = {
      {"C:\\Users\\Ada\\AppData\\Local\\Temp\\Temp1_razuviz.zip\\razuviz\\razuvizw.exe",
       "C:\\Users\\Ada\\AppData\\Local\\Temp", true},
      {"c:\\users\\ada\\appdata\\local\\temp\\x\\razuvizw.exe",
       "C:\\Users\\Ada\\AppData\\Local\\Temp\\", true},
      {"C:/Users/Ada/Downloads/razuviz/razuvizw.exe", "C:\\Users\\Ada\\Downloads", true},
      {"C:\\Users\\Ada\\Downloads", "C:\\Users\\Ada\\Downloads", true},
      // A folder whose name only begins like it.
      {"C:\\Users\\Ada\\AppData\\Local\\Temporary\\razuvizw.exe",
       "C:\\Users\\Ada\\AppData\\Local\\Temp", false},
      {"C:\\Users\\Ada\\Games\\razuviz\\razuvizw.exe", "C:\\Users\\Ada\\Downloads", false},
      {"C:\\Users\\Ada\\razuvizw.exe", "", false},
      {"C:\\Users", "C:\\Users\\Ada", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isInsideFolder(c.path, c.folder), c.inside) << c.path << " in " << c.folder;
  }
}

TEST(CleanedFolder, TheTemporaryFolderFirstThenDownloads) {
  const char* temp = "C:\\Users\\Ada\\AppData\\Local\\Temp";
  const char* downloads = "C:\\Users\\Ada\\Downloads";
  EXPECT_EQ(cleanedBy("C:\\Users\\Ada\\AppData\\Local\\Temp\\Temp1_r.zip\\r\\razuvizw.exe", temp,
                      downloads),
            CleanedBy::kTemporaryFolder);
  EXPECT_EQ(cleanedBy("C:\\Users\\Ada\\Downloads\\r\\razuvizw.exe", temp, downloads),
            CleanedBy::kDownloads);
  // Downloads moved under the temporary folder: the stronger reason.
  EXPECT_EQ(cleanedBy("C:\\T\\D\\razuvizw.exe", "C:\\T", "C:\\T\\D"), CleanedBy::kTemporaryFolder);
  EXPECT_EQ(cleanedBy("C:\\Games\\razuviz\\razuvizw.exe", temp, downloads), CleanedBy::kNothing);
  EXPECT_EQ(cleanedBy("C:\\Games\\razuviz\\razuvizw.exe", "", ""), CleanedBy::kNothing);
}

TEST(CleanedFolder, TheTextNamesBothFoldersAndWhatToDoInstead) {
  std::string temp =
      cleanedFolderText(CleanedBy::kTemporaryFolder, "C:\\T\\Temp1_r.zip\\r", "C:\\T");
  EXPECT_NE(temp.find("nothing was changed"), std::string::npos) << temp;
  EXPECT_NE(temp.find("C:\\T\\Temp1_r.zip\\r"), std::string::npos) << temp;
  EXPECT_NE(temp.find("inside the temporary folder C:\\T,"), std::string::npos) << temp;
  std::string downloads = cleanedFolderText(CleanedBy::kDownloads, "C:\\D\\r", "C:\\D");
  EXPECT_NE(downloads.find("inside your Downloads folder C:\\D,"), std::string::npos) << downloads;
  for (const std::string& text : {temp, downloads}) {
    EXPECT_NE(text.find("Take razuviz's setup, or unpack the zip into a folder of your own"),
              std::string::npos)
        << text;
  }
  EXPECT_EQ(cleanedFolderText(CleanedBy::kNothing, "C:\\G", "C:\\T"), "");
}

}  // namespace
