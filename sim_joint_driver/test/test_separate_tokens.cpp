// The names of preserve_original_angles, split at spaces, commas and semicolons.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include <sim_joint_driver/SimJointReporter.h>

namespace
{

TEST(SeparateTokens, SplitsAtEverySeparatorAndDropsEmptyNames)
{
  struct Case
  {
    std::string text;
    std::set<std::string> expected;
  };
  // The fourth case has three names and a doubled separator but expects two, since the set merges
  // the repeated finger joint.
  const std::vector<Case> cases = {
      {"", {}},
      {" ,;; ", {}},
      {"jaco_arm_5_joint", {"jaco_arm_5_joint"}},
      {"jaco_finger_joint_0, jaco_finger_joint_2;;jaco_finger_joint_0", {"jaco_finger_joint_0", "jaco_finger_joint_2"}},
      {";a b,c;", {"a", "b", "c"}},
  };
  for (const Case& c : cases)
  {
    std::set<std::string> tokens;
    gazebo::separateTokens(c.text, tokens);
    // The quotes make blank or separator-only input visible in a failure message.
    EXPECT_EQ(tokens, c.expected) << "'" << c.text << "'";
  }
}

TEST(SeparateTokens, KeepsWhatTheSetHeld)
{
  std::set<std::string> tokens = {"kept"};
  // Names are added to the caller's set without clearing it, so several texts can be gathered into
  // one set.
  gazebo::separateTokens("added", tokens);
  EXPECT_EQ(tokens, (std::set<std::string>{"added", "kept"}));
}

}  // namespace
