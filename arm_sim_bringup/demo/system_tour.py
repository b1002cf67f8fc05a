#!/usr/bin/env python3
"""A tour of the running system: /clock advancing, a block spawned through
/gazebo/spawn_sdf_model falling onto the table, the recognition of the box
(its object message and its tf frame), an object lookup and a registration,
one joint turned by JointTargetSender, the arm playing MotionDemoClient's
trajectory goal, a block dropped by block_dropper_node and found by a lookup
and in the occupancy map, the map as a picture of the table area, and the
physics service changing the step size. Exits 0 when all of it was seen."""
import math
import re
import subprocess
import sys
import threading
import time

import rospy
from gazebo_msgs.msg import ODEPhysics
from gazebo_msgs.srv import SetPhysicsProperties, SetPhysicsPropertiesRequest, SpawnModel, SpawnModelRequest
from geometry_msgs.msg import Pose, PoseStamped, Vector3
from nav_msgs.msg import OccupancyGrid
from nav_msgs.srv import GetMap
from percept_msgs.msg import Object
from percept_msgs.srv import ObjectInfo
from rosgraph_msgs.msg import Clock
from sensor_msgs.msg import JointState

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

    def clear(self):
        with self._lock:
            self._messages = []

    def next(self, timeout=20.0):
        """The first message after the last clear (or the next one to come)."""
        with self._lock:
            deadline = time.time() + timeout
            while not self._messages:
                left = deadline - time.time()
                if left <= 0:
                    raise RuntimeError("no messages on %s" % self._sub.name)
                self._lock.wait(left)
            return self._messages[0]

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


def heading(text):
    print("\n== " + text)


def run(package, program, *arguments, timeout=60, show=None):
    """Runs a program of the workspace; prints its command line, exit status and the lines `show` picks."""
    command = ["rosrun", package, program] + list(arguments)
    print("$ " + " ".join(command[2:]))
    try:
        result = subprocess.run(command, capture_output=True, text=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        fail(program + " did not finish")
    lines = [re.sub(r"\x1b\[[0-9;]*m", "", line) for line in (result.stdout + result.stderr).splitlines()]
    lines = [line.split("]: ", 1)[-1] for line in lines if line.strip()]
    for line in lines if show is None else [line for line in lines if show(line)]:
        print("  " + line)
    print("  (exit status %d)" % result.returncode)
    return result.returncode, lines


def look_up(name):
    response = rospy.ServiceProxy("/sim_world_reporters/world/request_object", ObjectInfo)(name=name, get_geometry=False)
    if not response.success:
        fail("the lookup does not know " + name)
    return response.object.primitive_poses[0].position


def tf_frame(parent, child):
    """The first transform tf_echo prints, as its lines."""
    echo = subprocess.Popen(["rosrun", "tf", "tf_echo", parent, child], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True)
    lines = []
    deadline = time.time() + 30.0
    try:
        for line in echo.stdout:
            if line.startswith("At time"):
                lines = [line.rstrip()]
            elif lines:
                lines.append(line.rstrip())
                if "RPY (degree)" in line:
                    return lines
            if time.time() > deadline:
                break
    finally:
        echo.terminate()
        echo.wait()
    fail("tf has no frame %s in %s" % (child, parent))


def show_recognition(objects):
    heading("Recognition: mock_perceiver_cmd box 0 (recogniser /recognize_object)")
    objects.clear()
    status, lines = run("sim_probe_kit", "mock_perceiver_cmd", "box", "0")
    if status != 0 or "success: 1" not in lines:
        fail("the box was not recognised")
    message = objects.next()
    pose = message.primitive_poses[0].position
    print("object message on /world/objects: name %s, frame %s, %d primitive(s), primitive pose x %.3f y %.3f z %.3f"
          % (message.name, message.header.frame_id, len(message.primitives), pose.x, pose.y, pose.z))
    print("$ tf_echo world box")
    for line in tf_frame("world", "box"):
        print("  " + line)
    at = look_up("box")
    print("the lookup service reports the box at x %.3f y %.3f z %.3f" % (at.x, at.y, at.z))


def show_lookup_and_registration():
    heading("Lookup: item_catalog_query box (/sim_world_reporters/world/request_object)")
    status, _ = run("sim_world_reporters", "item_catalog_query", "box",
                    show=lambda line: re.match(r"(success|name|type|dimensions\[\d\]|x|y|z):", line.strip()) is not None)
    if status != 0:
        fail("the lookup failed")
    heading("Registration: enroll_item_client sphere (frame broadcaster /register_object)")
    status, lines = run("percept_msgs_tools", "enroll_item_client", "sphere")
    if status != 0 or "success: 0" not in lines:
        fail("the sphere was not registered")
    print("$ tf_echo world sphere")
    for line in tf_frame("world", "sphere")[:2]:
        print("  " + line)


def joint_line(state, joint):
    index = state.name.index(joint)
    return "%s position %+.3f rad, velocity %+.3f rad/s" % (joint, state.position[index], state.velocity[index])


def turn_joint(states):
    heading("One joint: JointTargetSender 0 -1.5 (velocity command on /jaco/joint_control)")
    joint = "jaco_arm_0_joint"
    before = states.wait()[0]
    print("before: " + joint_line(before, joint))
    status, _ = run("arm_sim_demos", "JointTargetSender", "0", "-1.5", show=lambda line: line.startswith("Publishing on"))
    after = states.wait()[0]
    print("after:  " + joint_line(after, joint))
    if status != 0 or abs(after.velocity[after.name.index(joint)] + 1.5) > 0.2:
        fail("the joint did not turn")
    start = before.position[before.name.index(joint)]
    run("arm_sim_demos", "JointPoseSender", "0", "%.4f" % start, show=lambda line: line.startswith("Publishing on"))
    deadline = time.time() + 30.0
    while time.time() < deadline:
        back = states.wait()[0]
        index = back.name.index(joint)
        if abs(back.velocity[index]) < 0.05 and abs(math.remainder(back.position[index] - start, 2 * math.pi)) < 0.05:
            print("back:   " + joint_line(back, joint))
            return
    fail("the joint did not come back")


def get_map():
    return rospy.ServiceProxy("/dynamic_map", GetMap)().map


def occupied(grid):
    return sum(1 for cell in grid.data if cell == 100)


def picture(grid, earlier=None):
    """The table area, 0.1 m a character: # occupied, + occupied since `earlier`, . free."""
    width, resolution = grid.info.width, grid.info.resolution

    def cell(data, x, y):
        # Cell j of row i is sampled at x = -10 + (j + 1) r, y = -10 + i r.
        return data[int(round((y + 10.0) / resolution)) * width + int(round((x + 10.0) / resolution)) - 1]

    print("        x -1.0 ... +1.4 (m), world frame; the arm's base stands at x -0.45, y 0")
    for row in range(9, -9, -1):
        y = row / 10.0
        line = ""
        for column in range(-10, 15):
            x = column / 10.0
            if cell(grid.data, x, y) != 100:
                line += "."
            elif earlier is not None and cell(earlier.data, x, y) != 100:
                line += "+"
            else:
                line += "#"
        print("  y %+.1f %s" % (y, line))


def show_map():
    heading("Occupancy map: /dynamic_map (also published on /map at 1 Hz, metadata on /map_metadata)")
    grid = get_map()
    print("%d x %d cells of %.2f m from (%.0f, %.0f): %d occupied" % (
        grid.info.width, grid.info.height, grid.info.resolution, grid.info.origin.position.x,
        grid.info.origin.position.y, occupied(grid)))
    picture(grid)
    print("the table and the block on the floor; the arm is not in the map (it is the robot \"jaco\"),")
    print("and the table under its base shows through")
    return grid


def drop_and_find_block(first_map, maps):
    heading("A block: block_dropper_node b1 0.8 -0.2 1.0 0.1 0.1 0.1 (/gazebo/spawn_sdf_model)")
    status, lines = run("sim_probe_kit", "block_dropper_node", "b1", "0.8", "-0.2", "1.0", "0.1", "0.1", "0.1",
                        show=lambda line: line.startswith("Result"))
    if status != 0 or not any(line.endswith("code 1") for line in lines):
        fail("the block was not spawned")
    time.sleep(2.0)
    status, _ = run("sim_world_reporters", "item_catalog_query", "b1",
                    show=lambda line: re.match(r"(success|name|x|y|z):", line.strip()) is not None)
    if status != 0:
        fail("the lookup does not find the block")
    maps.clear()
    grid = maps.next()
    print("next map on /map: %d occupied cells (%+d)" % (occupied(grid), occupied(grid) - occupied(first_map)))
    picture(grid, first_map)
    if occupied(grid) <= occupied(first_map):
        fail("the block is not in the map")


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
    objects = Latest("/world/objects", Object)
    states = Latest("/jaco/joint_state", JointState)
    maps = Latest("/map", OccupancyGrid)
    heading("Simulation: /clock and /gazebo/spawn_sdf_model")
    show_clock(clock)
    drop_block(spawn, poses)
    show_recognition(objects)
    show_lookup_and_registration()
    first_map = show_map()
    drop_and_find_block(first_map, maps)
    heading("The arm: MotionDemoClient (/jaco/joint_trajectory_action)")
    move_arm()
    turn_joint(states)
    heading("Physics: /gazebo/set_physics_properties")
    change_step(set_physics, clock)
    print("\ndemo done")


if __name__ == "__main__":
    main()
