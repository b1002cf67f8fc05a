// The world, model and controller interface the plugins rely on.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gazebo/gazebo.hh>
#include <gazebo/physics/physics.hh>
#include <ros_test_support/log_capture.h>
#include <ros_test_support/temporary_file.h>
#include <ros_test_support/wait.h>
#include <sim_host/host.h>
#include <sim_host_testing/test_world.h>

namespace
{

using sim_host::TestWorld;
namespace physics = gazebo::physics;

// The later figures come from these poses. The base cylinder is 1 m long and centred at z 0.5, so
// it spans z 0 to 1 with the cap at its top. The upper box, centred at 1.5, spans z 1 to 2. The
// shoulder's pose is given in the child's frame, so 1.5 - 0.5 puts the hinge at z 1, where the two
// links meet. Changing a pose or a size here changes the expected numbers in several tests.
const char* const kArm =
    "<model name='arm'><pose>1 0 0 0 0 0</pose>"
    "<link name='base'><pose>0 0 0.5 0 0 0</pose>"
    "<collision name='body'><geometry><cylinder><radius>0.1</radius><length>1</length>"
    "</cylinder></geometry></collision>"
    "<collision name='cap'><pose>0 0 0.5 0 0 0</pose><geometry><sphere><radius>0.05</radius>"
    "</sphere></geometry></collision>"
    "<collision name='logo'><geometry><mesh><uri>logo.dae</uri></mesh></geometry></collision>"
    "</link>"
    "<link name='upper'><pose>0 0 1.5 0 0 0</pose><gravity>false</gravity>"
    "<collision name='box'><geometry><box><size>0.1 0.2 1</size></box></geometry></collision>"
    "</link>"
    "<joint name='fix' type='fixed'><parent>world</parent><child>base</child></joint>"
    "<joint name='shoulder' type='revolute'><pose>0 0 -0.5 0 0 0</pose>"
    "<parent>base</parent><child>upper</child>"
    "<axis><xyz>1 0 0</xyz><limit><lower>-1</lower><upper>1</upper><effort>50</effort>"
    "<velocity>2</velocity></limit></axis></joint>"
    "</model>";

TEST(WorldApi, modelsLinksJointsAndCollisionsAsDeclared)
{
  // The capture has to exist before the world is loaded, because the warning about the mesh,
  // checked further down, is logged during the load.
  ros_test_support::LogCapture log;
  auto world = TestWorld::fromString(TestWorld::worldWith(kArm));
  EXPECT_EQ(world.world()->Name(), "default");
  EXPECT_EQ(physics::get_world(), world.world());
  EXPECT_EQ(physics::get_world("default"), world.world());
  // An unknown world or model name gives a null pointer, not an exception, so callers have to test
  // the result.
  EXPECT_FALSE(physics::get_world("other"));
  EXPECT_FALSE(world.world()->ModelByName("nothing"));
  // The arm and the ground plane that worldWith adds here.
  ASSERT_EQ(world.world()->Models().size(), 2u);

  auto arm = world.model("arm");
  EXPECT_EQ(arm->GetWorld(), world.world());
  ASSERT_EQ(arm->GetJoints().size(), 2u);
  EXPECT_EQ(arm->GetJoints()[0]->GetName(), "fix");
  EXPECT_EQ(arm->GetJoints()[1]->GetName(), "shoulder");
  auto shoulder = arm->GetJoint("shoulder");
  EXPECT_EQ(shoulder->GetScopedName(false), "arm::shoulder");
  EXPECT_EQ(shoulder->GetScopedName(true), "default::arm::shoulder");
  // A joint is found by its short name as well as by its name scoped with the model; both give the
  // same object.
  EXPECT_EQ(arm->GetJoint("arm::shoulder"), shoulder);
  EXPECT_FALSE(arm->GetJoint("elbow"));
  EXPECT_EQ(shoulder->GetParent()->GetName(), "base");
  EXPECT_EQ(shoulder->GetChild()->GetName(), "upper");
  EXPECT_EQ(shoulder->GetModel(), arm);
  EXPECT_EQ(shoulder->GetChild()->GetModel(), arm);
  // A joint whose declared parent is the world has no parent link, so code that walks up from a
  // joint must expect null here.
  EXPECT_FALSE(arm->GetJoint("fix")->GetParent());
  EXPECT_DOUBLE_EQ(shoulder->GetVelocityLimit(0), 2.0);
  EXPECT_DOUBLE_EQ(shoulder->GetEffortLimit(0), 50.0);
  EXPECT_EQ(arm->GetChild("shoulder"), shoulder);
  EXPECT_TRUE(arm->GetJointController());

  // The mesh is skipped with a warning; the other shapes describe themselves.
  auto base = arm->GetLink("base");
  // Three collisions are declared but two remain. A skipped shape leaves no gap, so the indexes
  // below follow the order of the shapes that were kept.
  ASSERT_EQ(base->GetCollisions().size(), 2u);
  EXPECT_TRUE(log.contains(ros::console::levels::Warn, "logo"));
  auto body = base->GetCollisions()[0];
  auto cap = base->GetCollisions()[1];
  EXPECT_EQ(body->GetScopedName(), "arm::base::body");
  EXPECT_EQ(body->GetShapeType(), physics::Base::CYLINDER_SHAPE);
  gazebo::msgs::Geometry geometry;
  cap->GetShape()->FillMsg(geometry);
  ASSERT_TRUE(geometry.has_sphere());
  EXPECT_DOUBLE_EQ(geometry.sphere().radius(), 0.05);
  EXPECT_DOUBLE_EQ(boost::dynamic_pointer_cast<physics::SphereShape>(cap->GetShape())->GetRadius(),
                   0.05);
  EXPECT_EQ(cap->RelativePose().Pos(), ignition::math::Vector3d(0, 0, 0.5));
  // World positions add up along the chain: the model gives x 1, and the link's 0.5 plus the cap's
  // own 0.5 give z 1.
  EXPECT_NEAR(cap->WorldPose().Pos().Distance({1, 0, 1}), 0.0, 1e-9);
  const auto box = body->BoundingBox();
  // The cylinder's radius 0.1 around x 1 gives 0.9 to 1.1, and half its length on either side of z
  // 0.5 gives 0 to 1.
  EXPECT_NEAR(box.Min().Distance({0.9, -0.1, 0}), 0.0, 1e-6);
  EXPECT_NEAR(box.Max().Distance({1.1, 0.1, 1}), 0.0, 1e-6);

  auto upper = arm->GetLink("upper")->GetCollisions()[0];
  // The message still holds the cap's sphere from above, so this also covers filling a message
  // that was used before.
  upper->GetShape()->FillMsg(geometry);
  ASSERT_TRUE(geometry.has_box());
  EXPECT_DOUBLE_EQ(geometry.box().size().y(), 0.2);
  EXPECT_EQ(boost::dynamic_pointer_cast<physics::BoxShape>(upper->GetShape())->Size(),
            ignition::math::Vector3d(0.1, 0.2, 1));
  // Lookup by scoped name reaches through the model and the link down to a single collision, while
  // a bare name finds the model. An unknown last part gives null, not the model that matched so
  // far.
  EXPECT_EQ(world.world()->EntityByName("arm::upper::box"), upper);
  EXPECT_EQ(world.world()->EntityByName("arm"), arm);
  EXPECT_FALSE(world.world()->EntityByName("arm::nothing"));

  auto ground = world.model("ground_plane")->GetLinks()[0]->GetCollisions()[0];
  EXPECT_EQ(ground->GetShapeType(), physics::Base::PLANE_SHAPE);
  EXPECT_NEAR(ground->BoundingBox().XLength(), 100.0, 1e-9);

  // The shoulder's child has no gravity, the base is fixed: nothing moves.
  world.step(500);
  EXPECT_NEAR(shoulder->Position(0), 0.0, 1e-6);
  EXPECT_NEAR(arm->WorldPose().Pos().Distance({1, 0, 0}), 0.0, 1e-6);
}

TEST(WorldApi, jointControllerDrivesTargetsThroughItsPids)
{
  auto world = TestWorld::fromString(TestWorld::worldWith(kArm, false));
  auto arm = world.model("arm");
  auto joint = arm->GetJoint("shoulder");
  // This controller belongs to the test and is separate from the one the model returns, so the
  // test itself has to call Update for it.
  physics::JointController controller(arm);
  controller.AddJoint(joint);
  ASSERT_EQ(controller.GetJoints().count("arm::shoulder"), 1u);
  EXPECT_EQ(controller.GetPositionPIDs().count("arm::shoulder"), 1u);
  EXPECT_EQ(controller.GetVelocityPIDs().count("arm::shoulder"), 1u);

  // A target for a joint the controller does not know is refused and leaves no entry behind, as
  // the empty map of positions shows.
  EXPECT_FALSE(controller.SetPositionTarget("arm::elbow", 1.0));
  EXPECT_FALSE(controller.SetVelocityTarget("shoulder", 1.0));  // keys are scoped names
  EXPECT_TRUE(controller.GetPositions().empty());

  // The gains are P 40, I 0 and D 10, with the output clamped to 50 either way, the same as the
  // joint's effort limit. No integral part is needed, because the upper link has no gravity and so
  // no constant load holds it off the target.
  controller.SetPositionPID("arm::shoulder", gazebo::common::PID(40, 0, 10, 0, 0, 50, -50));
  ASSERT_TRUE(controller.SetPositionTarget("arm::shoulder", 0.5));
  EXPECT_DOUBLE_EQ(controller.GetPositions().at("arm::shoulder"), 0.5);
  // Update comes before the step, so that the force it works out acts in that step. 3000 steps of
  // 0.001 s give the joint 3 s to settle.
  for (int i = 0; i < 3000; ++i)
  {
    controller.Update();
    world.step();
  }
  EXPECT_NEAR(joint->Position(0), 0.5, 0.01);
  // The last Update ran before the last step, so its time stamp is one step of 0.001 s behind the
  // world's clock.
  EXPECT_EQ(controller.GetLastUpdateTime(), world.world()->SimTime() - 0.001);

  // The velocity target is set while the position target is still there, so the reset has entries
  // of both kinds to clear.
  ASSERT_TRUE(controller.SetVelocityTarget("arm::shoulder", 0.2));
  controller.Reset();
  EXPECT_TRUE(controller.GetPositions().empty());
  EXPECT_TRUE(controller.GetVelocities().empty());
  EXPECT_TRUE(controller.GetForces().empty());

  // This moves the joint at once: the position is right without a step and without the PID taking
  // part.
  controller.SetJointPosition("arm::shoulder", -0.3);
  EXPECT_NEAR(joint->Position(0), -0.3, 1e-9);
  // A name the controller does not know is passed over and does not keep the known joint in the
  // same map from moving.
  controller.SetJointPositions({{"arm::shoulder", 0.25}, {"arm::unknown", 1.0}});
  EXPECT_NEAR(joint->Position(0), 0.25, 1e-9);
}

TEST(WorldApi, insertedModelGoesInWholeOrNotAtAll)
{
  auto world = TestWorld::fromString(TestWorld::worldWith(""));
  auto w = world.world();
  const std::string block =
      "<?xml version='1.0'?><model name='block'><pose>0 0 0.5 0 0 0</pose><link name='link'>"
      "<collision name='c'><geometry><box><size>0.1 0.1 0.1</size></box></geometry></collision>"
      "</link></model>";
  std::string error;
  // The given pose is combined with the model's own one: (1, 2, 0) and the block's height of 0.5
  // give (1, 2, 0.5). An empty name keeps the name in the text.
  ASSERT_TRUE(w->InsertModelSdf(block, "", ignition::math::Pose3d(1, 2, 0, 0, 0, 0), error))
      << error;
  auto inserted = w->ModelByName("block");
  ASSERT_TRUE(inserted);
  EXPECT_NEAR(inserted->WorldPose().Pos().Distance({1, 2, 0.5}), 0.0, 1e-9);
  // The same text can go in again because the name argument replaces the one it declares; without
  // it the insertion would fail as a duplicate, as the first bad case shows.
  ASSERT_TRUE(w->InsertModelSdf(block, "block_2", ignition::math::Pose3d::Zero, error)) << error;
  EXPECT_TRUE(w->ModelByName("block_2"));

  struct Bad
  {
    std::string text, name, reason;
  };
  // The cases fail at different stages: a name already taken, XML that ends too early, a valid
  // document without a model, and a well-formed model with a joint type that is not supported.
  const Bad bad[] = {
      {block, "", "already exists"},
      {"<model name='x'><link name='l'>", "", "invalid SDF"},
      {"<sdf version='1.7'><world name='w'/></sdf>", "", "no model"},
      {"<model name='slider'><link name='a'/><link name='b'/><joint name='j' type='prismatic'>"
       "<parent>a</parent><child>b</child><axis><xyz>1 0 0</xyz></axis></joint></model>",
       "", "not support"},
  };
  for (const Bad& b : bad)
  {
    // Cleared for each case, so that a reason left by the case before cannot satisfy the search.
    error.clear();
    EXPECT_FALSE(w->InsertModelSdf(b.text, b.name, ignition::math::Pose3d::Zero, error));
    EXPECT_NE(error.find(b.reason), std::string::npos) << error;
  }
  // Ground plane, block and block_2. The four refused texts left nothing behind, not even the
  // slider's links, which were valid in themselves.
  EXPECT_EQ(w->ModelCount(), 3u);

  // The block falls onto the ground.
  world.step(2000);
  // At rest the centre of a 0.1 m cube is half its side above the ground, 0.05. The 2 mm leave
  // room for contact softness.
  EXPECT_NEAR(inserted->WorldPose().Pos().Z(), 0.05, 2e-3);
}

TEST(WorldApi, physicsSettingsTakeEffect)
{
  auto world = TestWorld::fromString(TestWorld::worldWith(
      "<model name='ball'><link name='link'><pose>0 0 10 0 0 0</pose></link></model>", false));
  auto w = world.world();
  auto engine = w->Physics();
  EXPECT_EQ(engine->GetType(), "ode");
  EXPECT_DOUBLE_EQ(engine->GetMaxStepSize(), 0.001);
  EXPECT_DOUBLE_EQ(engine->GetRealTimeUpdateRate(), 1000.0);
  // A step of zero or a negative rate is refused, and the next accepted value works as usual.
  EXPECT_FALSE(engine->SetMaxStepSize(0.0));
  EXPECT_FALSE(engine->SetRealTimeUpdateRate(-1.0));
  ASSERT_TRUE(engine->SetMaxStepSize(0.002));
  w->SetGravity({0, 0, -2});
  EXPECT_EQ(w->Gravity(), ignition::math::Vector3d(0, 0, -2));
  world.step(500);
  // 500 steps of the new 0.002 s make 1 s. From rest under a gravity of -2 the ball then moves at
  // -2 m/s, so a step size or gravity that was stored but not used would show here.
  EXPECT_NEAR(w->SimTime().Double(), 1.0, 1e-9);
  EXPECT_EQ(w->Iterations(), 500u);
  EXPECT_NEAR(world.model("ball")->GetLink("link")->WorldLinearVel().Z(), -2.0, 1e-6);

  // The getter hands out a copy: changes to it reach the engine only through SetOdeSettings.
  physics::OdeSettings ode = engine->GetOdeSettings();
  ode.iterations = 80;
  ode.erp = 0.5;
  ode.maxContacts = 5;
  std::string error;
  ASSERT_TRUE(engine->SetOdeSettings(ode, error)) << error;
  EXPECT_EQ(engine->GetOdeSettings().iterations, 80);
  // The settings are taken or refused as a whole. After the refusal the engine still has the 0.5
  // set before, not the 2.0 in the local copy.
  ode.erp = 2.0;
  EXPECT_FALSE(engine->SetOdeSettings(ode, error));
  EXPECT_NE(error.find("ERP"), std::string::npos);
  EXPECT_DOUBLE_EQ(engine->GetOdeSettings().erp, 0.5);
}

// One thread reads poses, joints and bounding boxes and casts a ray while the test's thread
// applies forces and steps. Most of the values read are thrown away, since they change all the
// time; what matters is that the calls can run side by side.
TEST(WorldApi, gettersAreSafeWhileStepsRun)
{
  auto world = TestWorld::fromString(TestWorld::worldWith(kArm));
  auto w = world.world();
  std::atomic<bool> done{false};
  std::thread reader([&] {
    auto engine = w->Physics();
    // ODE keeps collision data per thread, so a thread that casts rays has to set up its own
    // before it does.
    engine->InitForThread();
    auto ray = boost::dynamic_pointer_cast<physics::RayShape>(
        engine->CreateShape("ray", physics::CollisionPtr()));
    while (!done)
    {
      for (const auto& model : w->Models())
      {
        for (const auto& joint : model->GetJoints())
          (void)(joint->Position(0) + joint->GetVelocity(0) + joint->GetForce(0));
        for (const auto& link : model->GetLinks())
        {
          (void)link->WorldPose();
          (void)link->WorldLinearVel();
          for (const auto& collision : link->GetCollisions())
            (void)collision->BoundingBox();
        }
      }
      (void)w->ModelByName("arm")->GetChild("shoulder");
      // The ray starts above the arm, whose top is at z 2, and ends 1 mm above the ground. The
      // fixed base stays in its path however the shoulder swings, so each cast has to hit
      // something.
      ray->SetPoints({1, 0, 3}, {1, 0, 0.001});
      double distance;
      std::string entity;
      ray->GetIntersection(distance, entity);
      EXPECT_FALSE(entity.empty());
    }
  });
  auto joint = world.model("arm")->GetJoint("shoulder");
  for (int i = 0; i < 2000; ++i)
  {
    // The force is given again before each step, because ODE clears applied forces once a step is
    // done.
    joint->SetForce(0, 5.0);
    world.step();
  }
  // The flag has to be set before the join, or the reader would loop on and the join would never
  // return. The join in turn has to come before the world goes, since the reader uses it by
  // reference.
  done = true;
  reader.join();
  std::string error;
  EXPECT_TRUE(w->InsertModelSdf("<model name='late'><link name='l'/></model>", "",
                                ignition::math::Pose3d::Zero, error));
}

}  // namespace

namespace
{

TEST(WorldApi, olderSdfAndIncludedModelFiles)
{
  // A model directory as model:// URIs name them, found through GAZEBO_MODEL_PATH.
  const ros_test_support::TemporaryDirectory models;
  models.file("crank/model.config",
              "<?xml version='1.0'?><model><name>crank</name><version>1.0</version>"
              "<sdf version='1.4'>model.sdf</sdf></model>");
  // SDF 1.4: the axis is given in the model frame (use_parent_model_frame).
  models.file("crank/model.sdf",
              "<?xml version='1.0'?><sdf version='1.4'><model name='crank'>"
                "<link name='base'><pose>0 0 0.5 0 0 0</pose></link>"
                "<link name='arm'><pose>0 0 1 0 0 1.5707963</pose><gravity>false</gravity></link>"
                "<joint name='anchor' type='fixed'><parent>world</parent><child>base</child></joint>"
                "<joint name='turn' type='continuous'><parent>base</parent><child>arm</child>"
                "<axis><xyz>0 1 0</xyz><use_parent_model_frame>true</use_parent_model_frame></axis>"
              "</joint></model></sdf>");
  setenv("GAZEBO_MODEL_PATH", models.path().c_str(), 1);
  {
    // Both includes use one model directory; the names and poses given here keep the two copies
    // apart.
    auto world = TestWorld::fromString(
        "<?xml version='1.0'?><sdf version='1.4'><world name='old'>"
        "<include><uri>model://crank</uri><name>crank_a</name><pose>2 0 0 0 0 0</pose></include>"
        "<include><uri>model://crank</uri><name>crank_b</name><pose>-2 0 0 0 0 0</pose></include>"
        "</world></sdf>");
    auto a = world.model("crank_a");
    EXPECT_TRUE(world.world()->ModelByName("crank_b"));
    EXPECT_NEAR(a->GetLink("arm")->WorldPose().Pos().Distance({2, 0, 1}), 0.0, 1e-6);
    // The arm link is turned by 90 degrees about z. Read in the link's frame, the axis 0 1 0 would
    // point along -x in the world; read in the model's frame it stays on +y.
    const auto axis = a->GetJoint("turn")->GlobalAxis(0);
    EXPECT_NEAR(axis.Distance({0, 1, 0}), 0.0, 1e-6) << axis;
    a->GetJoint("turn")->SetVelocity(0, 1.0);
    world.step(100);
    // 1 rad/s over 100 steps of 0.001 s gives 0.1 rad. The arm has no gravity to change its speed.
    EXPECT_NEAR(a->GetJoint("turn")->Position(0), 0.1, 1e-3);
    EXPECT_NEAR(a->GetLink("arm")->WorldAngularVel().Y(), 1.0, 1e-3);
  }
  unsetenv("GAZEBO_MODEL_PATH");
}

// A world file's models are read a few at a time (the reader holds each model's parsed tree, some MiB);
// read so, they are the world as written: every model, in order, at its pose, and a bad one refuses the world.
TEST(WorldApi, aWorldOfManyModelsIsReadAsWritten)
{
  // The boxes are 0.1 m wide and 0.5 m apart along x. Mass and reference model can be set for
  // each, so that one box can be made faulty or placed relative to another.
  const auto box = [](const std::string& name, double x, double mass = 0.1, const std::string& relativeTo = "") {
    return "<model name='" + name + "'><pose" + (relativeTo.empty() ? "" : " relative_to='" + relativeTo + "'") +
           ">" + std::to_string(x) + " 1 0.5 0 0 0</pose><link name='l'><inertial><mass>" + std::to_string(mass) +
           "</mass></inertial><collision name='c'><geometry><box><size>0.1 0.1 0.1</size></box></geometry>"
           "</collision></link></model>";
  };
  const int count = 150;  // three parts
  // Puts the replacement where box number `replaced` would stand and leaves the others as they
  // are; -1 matches no index and gives the plain list.
  const auto boxes = [&](int replaced, const std::string& replacement) {
    std::string models;
    for (int i = 0; i < count; ++i)
      models += i == replaced ? replacement : box("box_" + std::to_string(i), 0.5 * i);
    return models;
  };
  const struct
  {
    const char* what;
    std::string models;
    std::string error;  // empty: loads
  } cases[] = {
    { "150 boxes", boxes(-1, ""), "" },
    { "a name twice, the second in the last part", boxes(140, box("box_10", 0.5 * 140)),
      "a model named 'box_10' already exists" },
    { "a massless box in the last part", boxes(149, box("box_149", 0.5 * 149, 0.0)), "the mass (kg)" },
    { "a pose relative to another model, read whole", boxes(149, box("box_149", 0.5, 0.1, "box_148")), "" },
  };
  for (const auto& c : cases)
  {
    sim_host::HostOptions options;
    options.context = std::make_shared<sim_host::HostContext>();
    sim_host::Host host(options);
    std::string error;
    const bool loaded = host.LoadWorldString(TestWorld::worldWith(c.models), error);
    // An empty expected error means that the world has to load, so the two truth values must
    // agree.
    EXPECT_EQ(c.error.empty(), loaded) << c.what << ": " << error;
    if (!c.error.empty())
    {
      EXPECT_NE(std::string::npos, error.find(c.error)) << c.what << ": " << error;
      // A refused world has no models to compare, so the checks below are for the cases that load.
      continue;
    }
    std::vector<std::string> names;
    for (const auto& model : host.World()->Models())
      if (model->GetName().compare(0, 4, "box_") == 0)
        names.push_back(model->GetName());
    // Stops the test on a wrong count, because the loop below indexes names up to count.
    ASSERT_EQ(static_cast<size_t>(count), names.size()) << c.what;
    for (int i = 0; i < count; ++i)
      EXPECT_EQ("box_" + std::to_string(i), names[i]) << c.what;
    // Both branches come to 74.5: box_148 stands at 74, and the relative pose adds 0.5. Had the
    // relation been dropped, the box would stand at 0.5.
    const double expectedX = c.error.empty() && std::string(c.what).find("relative") != std::string::npos ?
                                 0.5 * 148 + 0.5 :
                                 0.5 * 149;
    EXPECT_NEAR(expectedX, host.World()->ModelByName("box_149")->WorldPose().Pos().X(), 1e-9) << c.what;
    EXPECT_NEAR(0.5 * 70, host.World()->ModelByName("box_70")->WorldPose().Pos().X(), 1e-9) << c.what;
    host.Shutdown();
  }
}

TEST(WorldApi, gravityModeOfALink)
{
  auto world = TestWorld::fromString(TestWorld::worldWith(
      "<model name='ball'><link name='link'><pose>0 0 10 0 0 0</pose></link></model>"
      "<model name='balloon'><link name='link'><gravity>false</gravity></link></model>",
      false));
  auto link = world.model("ball")->GetLink("link");
  auto balloon = world.model("balloon")->GetLink("link");
  EXPECT_TRUE(link->GetGravityMode());
  EXPECT_FALSE(balloon->GetGravityMode());
  // Switched off before the first step, so the ball is still at rest when gravity comes back on.
  link->SetGravityMode(false);
  world.step(100);
  EXPECT_NEAR(link->WorldLinearVel().Length(), 0.0, 1e-9);
  EXPECT_NEAR(balloon->WorldLinearVel().Length(), 0.0, 1e-9);
  link->SetGravityMode(true);
  world.step(100);
  // Only the second 100 steps count: 0.1 s at -9.8 m/s² gives -0.98 m/s.
  EXPECT_NEAR(link->WorldLinearVel().Z(), -0.98, 1e-6);
}

TEST(WorldApi, entitiesOutliveTheirWorldAndAnswerDefaults)
{
  // Declared outside the inner block, so that these pointers still hold their objects after the
  // world is destroyed at its end.
  physics::ModelPtr arm;
  physics::LinkPtr upper;
  physics::JointPtr shoulder;
  physics::CollisionPtr box;
  physics::RayShapePtr ray;
  physics::PhysicsEnginePtr engine;
  {
    auto world = TestWorld::fromString(TestWorld::worldWith(kArm));
    arm = world.model("arm");
    upper = arm->GetLink("upper");
    shoulder = arm->GetJoint("shoulder");
    box = upper->GetCollision("box");
    engine = world.world()->Physics();
    ray = boost::dynamic_pointer_cast<physics::RayShape>(engine->CreateShape("ray", physics::CollisionPtr()));
    shoulder->SetPosition(0, 0.5);
    // Makes sure that the pose differs from zero while the world lives; otherwise the zero
    // expected later would prove nothing.
    ASSERT_NE(upper->WorldPose(), ignition::math::Pose3d::Zero);
  }
  EXPECT_FALSE(physics::get_world());

  // What the description said stays; what the engine knew is gone.
  EXPECT_EQ(box->GetScopedName(), "arm::upper::box");
  EXPECT_EQ(upper->GetCollisions().size(), 1u);
  EXPECT_DOUBLE_EQ(shoulder->UpperLimit(0), 1.0);
  EXPECT_EQ(upper->WorldPose(), ignition::math::Pose3d::Zero);
  EXPECT_EQ(upper->WorldLinearVel(), ignition::math::Vector3d::Zero);
  EXPECT_EQ(box->WorldPose(), ignition::math::Pose3d::Zero);
  EXPECT_DOUBLE_EQ(shoulder->Position(0), 0.0);
  EXPECT_EQ(shoulder->GlobalAxis(0), ignition::math::Vector3d::Zero);
  // Once the world is gone, setters that report a result return false, and the ones without a
  // result do nothing: the pose read back below is still zero.
  EXPECT_FALSE(shoulder->SetPosition(0, 0.1));
  shoulder->SetForce(0, 1.0);
  shoulder->SetVelocity(0, 1.0);
  EXPECT_FALSE(shoulder->SetParam("vel", 0, 1.0));
  upper->SetWorldPose(ignition::math::Pose3d(1, 2, 3, 0, 0, 0));
  upper->SetLinearVel({1, 0, 0});
  EXPECT_EQ(upper->WorldPose(), ignition::math::Pose3d::Zero);
  box->BoundingBox();

  ray->SetPoints({0, 0, 5}, {0, 0, -5});
  double distance = 0.0;
  // Given a value beforehand to show that GetIntersection overwrites it. With nothing left to hit,
  // the ray reports its full length, from z 5 to -5, which is 10, and an empty name.
  std::string entity = "unchanged";
  ray->GetIntersection(distance, entity);
  EXPECT_DOUBLE_EQ(distance, 10.0);
  EXPECT_EQ(entity, "");
  std::string error;
  EXPECT_TRUE(engine->SetOdeSettings(engine->GetOdeSettings(), error));
  // The lock a plugin may still hold stays usable.
  ASSERT_TRUE(engine->GetPhysicsUpdateMutex()->try_lock());
  engine->GetPhysicsUpdateMutex()->unlock();
}

}  // namespace

namespace
{

/// Polls until cond holds or 20 s have passed.
template <typename Cond>
bool eventually(Cond cond)
{
  return ros_test_support::waitUntil(cond, 20.0);
}

TEST(HostPhysicsThread, pausesResumesAndStopsAfterTheGivenSteps)
{
  sim_host::Host host{sim_host::HostOptions()};
  std::string error;
  ASSERT_TRUE(host.LoadWorldString(TestWorld::worldWith(""), error)) << error;
  auto world = host.World();
  // The steps run on a thread of their own from here on, so the test polls the counter and does
  // not count steps itself.
  host.StartPhysics(false);
  ASSERT_TRUE(eventually([&] { return world->Iterations() > 10; }));

  // A pause takes effect between steps: at most the step under way still ends, over a
  // span (0.1 s) in which the running world made more than ten steps.
  world->SetPaused(true);
  const uint64_t paused = world->Iterations();
  EXPECT_TRUE(ros_test_support::holdsFor([&] { return world->Iterations() <= paused + 1; }, 0.1))
      << world->Iterations() - paused << " steps while paused";
  // Ten more steps are asked for, well above the single late step allowed during the pause, so
  // that step cannot pass for a resumed world.
  world->SetPaused(false);
  EXPECT_TRUE(eventually([&] { return world->Iterations() > paused + 10; }));
  host.StopPhysics();

  // Stopping the physics thread by hand does not raise the global stop request; below, reaching
  // the step limit does.
  EXPECT_FALSE(gazebo::StopRequested());
  const uint64_t before = world->Iterations();
  // The limit counts from the start of the new run, not from the world's first step: the total
  // ends at the earlier count plus 25.
  host.SetMaxSteps(25);
  host.StartPhysics(false);
  EXPECT_TRUE(eventually([] { return gazebo::StopRequested(); }));
  host.StopPhysics();
  EXPECT_EQ(world->Iterations(), before + 25);
}

}  // namespace
