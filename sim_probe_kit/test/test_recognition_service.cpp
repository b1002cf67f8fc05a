/*
 * Pins the checksum, type name and printed form of the generated RecognizeGazeboObject service
 * types.
 */
#include <gtest/gtest.h>
#include <sim_probe_kit/RecognizeGazeboObject.h>

#include <sstream>

TEST(RecognizeGazeboObject, ServiceRequestAndResponseShareTheChecksum)
{
  // ROS compares checksums when a client connects, so changing a field in the service definition
  // alters this value.
  const char* const sum = "c151db741a1313b78299ced3566a6a06";
  EXPECT_STREQ(sum, ros::service_traits::md5sum<sim_probe_kit::RecognizeGazeboObject>());
  EXPECT_STREQ(sum, ros::service_traits::md5sum<sim_probe_kit::RecognizeGazeboObjectRequest>());
  EXPECT_STREQ(sum, ros::service_traits::md5sum<sim_probe_kit::RecognizeGazeboObjectResponse>());
  EXPECT_STREQ("sim_probe_kit/RecognizeGazeboObject",
               ros::service_traits::datatype<sim_probe_kit::RecognizeGazeboObjectRequest>());
}

TEST(RecognizeGazeboObject, ResponsePrintsSuccessAsANumber)
{
  sim_probe_kit::RecognizeGazeboObjectResponse response;
  // The field prints as 1, not "true"; the command's tests search for this text.
  response.success = true;
  std::ostringstream text;
  text << response;
  EXPECT_EQ("success: 1\n", text.str());
}
