/*
 * Builds SDF worlds as text and loads them into a host, so the benchmark scenes need no files on
 * disk. Shapes are nested in links, links in models, and worldWith wraps the models into the one
 * document that loadWorld takes. No state is kept between calls, so the same world function gives
 * the same text each time and each load makes its own host.
 */
#include "arm_world.h"

#include <sstream>
#include <stdexcept>

namespace sim_host_bench
{

namespace
{

// The name and shape go into the XML unescaped, so shape must be a complete geometry element and
// name free of quotes. The inertia stays 0.01 on each axis whatever the mass and shape.
std::string link(const std::string& name, double x, double y, double z, const std::string& shape,
                 double mass = 1.0, bool gravity = true)
{
  std::ostringstream out;
  out << "<link name='" << name << "'><pose>" << x << " " << y << " " << z << " 0 0 0</pose>"
      << "<gravity>" << (gravity ? "true" : "false") << "</gravity>"
      << "<inertial><mass>" << mass << "</mass><inertia><ixx>0.01</ixx><iyy>0.01</iyy>"
      << "<izz>0.01</izz><ixy>0</ixy><ixz>0</ixz><iyz>0</iyz></inertia></inertial>"
      << "<collision name='collision'><geometry>" << shape << "</geometry></collision></link>";
  return out.str();
}

std::string box(double x, double y, double z)
{
  std::ostringstream out;
  out << "<box><size>" << x << " " << y << " " << z << "</size></box>";
  return out.str();
}

std::string arm()
{
  std::ostringstream out;
  out << "<model name='arm'>" << link("base", 0, 0, 0.1, box(0.2, 0.2, 0.2), 5.0)
      << "<joint name='anchor' type='fixed'><parent>world</parent><child>base</child></joint>";
  // Each pass joins its link to this one and then takes its place, which makes a single serial
  // chain up from the base.
  std::string parent = "base";
  for (int i = 1; i <= 9; ++i)
  {
    const std::string name = "link_" + std::to_string(i);
    // Centres are 0.15 apart from 0.35 (link_1) to 1.55 (link_9). With cylinders 0.12 long,
    // neighbours keep a 0.03 gap, and the joint pose of -0.075 puts each joint half a spacing
    // below its link's centre.
    const double z = 0.2 + 0.15 * i;
    out << link(name, 0, 0, z, "<cylinder><radius>0.03</radius><length>0.12</length></cylinder>",
                0.5, false)
        << "<joint name='joint_" << i << "' type='revolute'><pose>0 0 -0.075 0 0 0</pose>"
        << "<parent>" << parent << "</parent><child>" << name << "</child><axis><xyz>"
        << (i % 2 ? "0 0 1" : "0 1 0") << "</xyz><limit><lower>-1.5</lower><upper>1.5</upper>"
        << "<effort>50</effort></limit><dynamics><damping>0.5</damping></dynamics></axis></joint>";
    parent = name;
  }
  out << "</model>";
  return out.str();
}

// Centres are at z 0.05, 0.35 and 0.65: block_0 starts resting on the ground, while the other two
// start in the air and fall.
std::string freeBoxes()
{
  std::ostringstream out;
  for (int i = 0; i < 3; ++i)
    out << "<model name='block_" << i << "'>"
        << link("link", 0.6 + 0.3 * i, 0.4, 0.05 + 0.3 * i, box(0.1, 0.1, 0.1), 0.2) << "</model>";
  return out.str();
}

/// The models in a world with gravity, a ground plane and a 1 ms step.
std::string worldWith(const std::string& models)
{
  return "<?xml version='1.0'?><sdf version='1.7'><world name='default'>"
         "<gravity>0 0 -9.8</gravity>"
         "<physics name='default' type='ode'><max_step_size>0.001</max_step_size>"
         "<real_time_update_rate>1000</real_time_update_rate></physics>"
         "<model name='ground_plane'><static>true</static><link name='link'>"
         "<collision name='collision'><geometry><plane><normal>0 0 1</normal><size>100 100</size>"
         "</plane></geometry></collision></link></model>" +
         models + "</world></sdf>";
}

}  // namespace

std::unique_ptr<sim_host::Host> loadWorld(const std::string& sdfText)
{
  std::unique_ptr<sim_host::Host> host(new sim_host::Host(sim_host::HostOptions()));
  std::string error;
  if (!host->LoadWorldString(sdfText, error))
    throw std::runtime_error("cannot load world: " + error);
  return host;
}

std::string armWorld() { return worldWith(arm() + freeBoxes()); }

std::string clutteredWorld()
{
  std::ostringstream out;
  out << "<model name='table'><static>true</static>" << link("top", 2, 0, 0.7, box(1.5, 1, 0.05))
      << "</model>";
  // The table's upper face is at 0.7 + 0.025 = 0.725, so the ball (0.825 - 0.1) and the can (0.875
  // - 0.15) stand exactly on it.
  out << "<model name='ball'><static>true</static>"
      << link("link", 1.6, 0.2, 0.825, "<sphere><radius>0.1</radius></sphere>") << "</model>"
      << "<model name='can'><static>true</static>"
      << link("link", 2.2, -0.2, 0.875,
              "<cylinder><radius>0.05</radius><length>0.3</length></cylinder>")
      << "</model>"
      << "<model name='crate'><static>true</static>"
      << link("link", -3, 4, 0.25, box(0.5, 0.5, 0.5)) << "</model>"
      << "<model name='wall'><static>true</static>" << link("link", 0, -8, 0.5, box(10, 0.2, 1))
      << "</model>";
  return worldWith(arm() + freeBoxes() + out.str());
}

}  // namespace sim_host_bench
