#!/usr/bin/env python3
"""Shows the running simulation: /clock advancing, a block spawned through
/gazebo/spawn_sdf_model falling onto the table, the arm playing a
trajectory goal sent by MotionDemoClient, and the physics service changing
the step size. Exits 0 when all of it was seen."""
import re
import subprocess
import sys
import threading
import time

import rospy
from gazebo_msgs.msg import ODEPhysics
from gazebo_msgs.srv import SetPhysicsProperties, SetPhysicsPropertiesRequest, SpawnModel, SpawnModelRequest
from geometry_msgs.msg import Pose, PoseStamped, Vector3
from rosgraph_msgs.msg import Clock

TABLE_TOP = 0.75
BLOCK = 0.08
BLOCK_SDF = """<?xml version='1.0'?>
<sdf version='1.6'>
  <model name='demo_block'>
    <link name='link'>
      <inertial><mass>0.2</mass>
        <inertia><ixx>0.000213</ixx><iyy>0.000213</iyy><izz>0.000213</izz></inertia>
      </inertial>
      <collision name='collision'><geometry><box><size>{0} {0} {0}</size></box></geometry></collision>
    </link>
    <plugin name='pose' filename='libpose_reporter_plugin.so'/>
  </model>
</sdf>""".format(BLOCK)


class Latest:
    """The latest message of a topic, waited for in wall time."""

    def __init__(self, topic, kind):
        self._lock = threading.Condition()
        self._messages = []
        self._sub = rospy.Subscriber(topic, kind, self._store, queue_size=100)

    def _store(self, message):
        with self._lock:
            self._messages.append(message)
            self._messages = self._messages[-200:]
            self._lock.notify_all()

    def wait(self, count=1, timeout=20.0):
        """The last `count` messages, once that many arrived after the call."""
        with self._lock:
            self._messages = []
            deadline = time.time() + timeout
            while len(self._messages) < count:
                left = deadline - time.time()
                if left <= 0:
                    raise RuntimeError("no messages on %s" % self._sub.name)
                self._lock.wait(left)
            return list(self._messages[-count:])


def fail(text):
    print("DEMO FAILED: " + text)
    sys.exit(1)


def show_clock(clock):
    first = clock.wait()[0].clock.to_sec()
    time.sleep(1.0)
    last = clock.wait()[0].clock.to_sec()
    print("/clock: %.3f s, one wall second later %.3f s" % (first, last))
    if last <= first:
        fail("the simulation time does not advance")


def drop_block(spawn, poses):
    request = SpawnModelRequest(model_name="demo_block", model_xml=BLOCK_SDF, reference_frame="world")
    request.initial_pose = Pose()
    request.initial_pose.position.x, request.initial_pose.position.y = 0.35, -0.05
    request.initial_pose.position.z = 1.2
    request.initial_pose.orientation.w = 1.0
    response = spawn(request)
    print("spawn_sdf_model: success %s, %s" % (response.success, response.status_message))
    if not response.success:
        fail("the block was not spawned")
    before = poses.wait()[0].pose.position
    print("block just spawned at x %.3f y %.3f z %.3f" % (before.x, before.y, before.z))

    deadline = time.time() + 30.0
    while time.time() < deadline:
        recent = poses.wait(count=5)
        heights = [p.pose.position.z for p in recent]
        if max(heights) - min(heights) < 1e-4 and heights[-1] < before.z - 0.1:
            after = recent[-1].pose.position
            print("block at rest at  x %.3f y %.3f z %.3f (table top %.2f + half the block %.2f)"
                  % (after.x, after.y, after.z, TABLE_TOP, BLOCK / 2))
            if abs(after.z - (TABLE_TOP + BLOCK / 2)) > 0.005:
                fail("the block did not come to rest on the table")
            return
    fail("the block did not come to rest")


def move_arm():
    """The trajectory test client: three points from the current state, played by the arm."""
    print("MotionDemoClient: a three-point goal on /jaco/joint_trajectory_action")
    try:
        result = subprocess.run(["rosrun", "arm_sim_demos", "MotionDemoClient"], capture_output=True,
                                text=True, timeout=120)
    except subprocess.TimeoutExpired:
        fail("MotionDemoClient did not finish")
    lines = [line for line in (result.stdout + result.stderr).splitlines()
             if "Action finished" in line or "Final accuracy" in line or "did not finish" in line]
    for line in lines:
        print("  " + re.sub(r"\x1b\[[0-9;]*m", "", line.split("]: ", 1)[-1]))
    if result.returncode != 0 or not any("SUCCEEDED" in line for line in lines):
        print(result.stdout + result.stderr)
        fail("the arm did not play the goal")


def tick(clock):
    stamps = [m.clock.to_sec() for m in clock.wait(count=20)]
    return min(b - a for a, b in zip(stamps, stamps[1:]) if b > a)


def change_step(set_physics, clock):
    print("/clock ticks %.4f s apart" % tick(clock))
    request = SetPhysicsPropertiesRequest(time_step=0.002, max_update_rate=500.0,
                                          gravity=Vector3(0.0, 0.0, -9.81))
    request.ode_config = ODEPhysics(sor_pgs_iters=50, sor_pgs_w=1.3, contact_surface_layer=0.001,
                                    contact_max_correcting_vel=100.0, erp=0.2, max_contacts=20)
    response = set_physics(request)
    print("set_physics_properties (step 0.002 s): success %s, %s"
          % (response.success, response.status_message))
    after = tick(clock)
    print("/clock ticks %.4f s apart" % after)
    if not response.success or abs(after - 0.002) > 1e-6:
        fail("the step size did not change")


def main():
    rospy.init_node("block_drop_demo")
    rospy.wait_for_service("/gazebo/spawn_sdf_model", timeout=60.0)
    spawn = rospy.ServiceProxy("/gazebo/spawn_sdf_model", SpawnModel)
    set_physics = rospy.ServiceProxy("/gazebo/set_physics_properties", SetPhysicsProperties)
    clock = Latest("/clock", Clock)
    poses = Latest("/demo_block/pose", PoseStamped)
    show_clock(clock)
    drop_block(spawn, poses)
    move_arm()
    change_step(set_physics, clock)
    print("demo done")


if __name__ == "__main__":
    main()
