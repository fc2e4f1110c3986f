/*
 * Feeds JSON arguments to read_open_dialog_options and checks both sides of its result: the
 * options read from well-formed requests, and the error text for ill-typed ones. The first test
 * covers the defaults and the clean-up of values, the second the wording a caller relies on to
 * find the wrong key.
 */
#include "shell/open_dialog_options.h"

#include <gtest/gtest.h>

namespace kestrova::shell {
namespace {

using core::Json;

TEST(OpenDialogOptions, ReadsFileAndFolderRequests) {
  auto file = read_open_dialog_options(Json::parse(
      R"({"directory":false,"multiple":false,"title":"Open Video",
          "filters":[{"name":"Video","extensions":["mp4","mov",".mkv"]},{"name":"All","extensions":[]}]})"));
  ASSERT_TRUE(file) << file.error();
  EXPECT_FALSE(file.value().directory);
  EXPECT_FALSE(file.value().multiple);
  EXPECT_EQ(file.value().title, "Open Video");
  ASSERT_EQ(file.value().filters.size(), 2u);
  EXPECT_EQ(file.value().filters[0].name, "Video");
  // The leading dot of ".mkv" is dropped, so extensions have one form whichever way the page
  // writes them. An empty extension list, as in the second filter, is accepted and stays empty.
  EXPECT_EQ(file.value().filters[0].extensions, (std::vector<std::string>{"mp4", "mov", "mkv"}));
  EXPECT_TRUE(file.value().filters[1].extensions.empty());

  // A null title counts as no title, and a missing `filters` gives an empty list.
  auto folder = read_open_dialog_options(Json::parse(R"({"directory":true,"multiple":true,"title":null})"));
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_TRUE(folder.value().directory);
  EXPECT_TRUE(folder.value().multiple);
  EXPECT_FALSE(folder.value().title);
  EXPECT_TRUE(folder.value().filters.empty());
}

TEST(OpenDialogOptions, RejectsIllTypedArgumentsNamingTheKey) {
  // In each row the keys before the faulty one are valid, so the error has to come from the key
  // named beside it. A number does not pass for a boolean, and a fault inside a filter is reported
  // under `filters`.
  const std::pair<const char*, const char*> cases[] = {
      {R"({})", "`directory`"},
      {R"({"directory":"yes","multiple":false})", "`directory`"},
      {R"({"directory":false})", "`multiple`"},
      {R"({"directory":false,"multiple":1})", "`multiple`"},
      {R"({"directory":false,"multiple":false,"title":7})", "`title`"},
      {R"({"directory":false,"multiple":false,"filters":{}})", "`filters`"},
      {R"({"directory":false,"multiple":false,"filters":[{"name":"V"}]})", "`filters`"},
      {R"({"directory":false,"multiple":false,"filters":[{"name":"V","extensions":[1]}]})", "`filters`"},
      {R"({"directory":false,"multiple":false,"filters":["mp4"]})", "`filters`"},
  };
  for (const auto& [arguments, key] : cases) {
    auto options = read_open_dialog_options(Json::parse(arguments));
    ASSERT_FALSE(options) << arguments;
    EXPECT_NE(options.error().find(key), std::string::npos) << options.error();
    EXPECT_NE(options.error().find("shell.open_dialog"), std::string::npos) << options.error();
  }
}

}  // namespace
}  // namespace kestrova::shell
