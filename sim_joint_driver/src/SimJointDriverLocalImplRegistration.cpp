/*
 * Registers SimJointDriverLocalImpl with Gazebo, so that it can be loaded as a model plugin.
 */
#include <gazebo/common/Plugin.hh>

#include "sim_joint_driver/SimJointDriverLocalImpl.h"

GZ_REGISTER_MODEL_PLUGIN(gazebo::SimJointDriverLocalImpl)
