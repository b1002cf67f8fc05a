/*
 * Cuts a world's SDF text into a skeleton without models and several small worlds that hold them.
 * splitWorld first makes sure that no part depends on another, then moves the models out of the
 * parsed document in file order and prints what remains.
 */
#include "world_splitter.h"

#include <cstring>

#include <tinyxml2.h>

namespace sim_host
{
namespace scene
{
namespace
{

bool startsWith(const char* text, const char* prefix)
{
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

/// Whether an element, or one inside it, ties frames together or includes by a relative path.
bool readsOnlyItself(const tinyxml2::XMLElement* element)
{
  if (element->Attribute("relative_to") || element->Attribute("attached_to"))
    return false;
  // Only a <uri> directly inside an <include> is tested; those of meshes or materials may be
  // relative. An empty one counts as relative.
  if (std::strcmp(element->Name(), "uri") == 0 && element->Parent() && element->Parent()->ToElement() &&
      std::strcmp(element->Parent()->ToElement()->Name(), "include") == 0)
  {
    const char* uri = element->GetText();
    if (!uri || !(startsWith(uri, "model://") || startsWith(uri, "/")))
      return false;
  }
  for (const tinyxml2::XMLElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement())
    if (!readsOnlyItself(child))
      return false;
  return true;
}

std::string print(const tinyxml2::XMLNode& node)
{
  tinyxml2::XMLPrinter printer(nullptr, true);
  node.Accept(&printer);
  return printer.CStr();
}

}  // namespace

bool splitWorld(const std::string& sdfText, SplitWorld& split)
{
  tinyxml2::XMLDocument document;
  if (document.Parse(sdfText.c_str(), sdfText.size()) != tinyxml2::XML_SUCCESS)
    return false;
  tinyxml2::XMLElement* sdf = document.FirstChildElement("sdf");
  tinyxml2::XMLElement* world = sdf ? sdf->FirstChildElement("world") : nullptr;
  if (!world || world->NextSiblingElement("world") || world->FirstChildElement("frame") ||
      world->FirstChildElement("joint") || !readsOnlyItself(world))
    return false;
  const char* version = sdf->Attribute("version");
  const std::string opening = std::string("<sdf version='") + (version ? version : "1.7") + "'><world name='part'>";
  const std::string closing = "</world></sdf>";

  SplitWorld result;
  std::string part;
  size_t inPart = 0;
  tinyxml2::XMLElement* model = world->FirstChildElement("model");
  while (model)
  {
    // Fetched first, because DeleteChild frees the model and its sibling link with it.
    tinyxml2::XMLElement* next = model->NextSiblingElement("model");
    part += print(*model);
    world->DeleteChild(model);
    model = next;
    // Closes a part when it is full or the models run out: 130 models give parts of 64, 64 and 2.
    // A world without models gives no parts.
    if (++inPart == SplitWorld::kModelsPerPart || !model)
    {
      result.parts.push_back(opening + part + closing);
      part.clear();
      inPart = 0;
    }
  }
  // Printed after the loop, when the document no longer holds any of the models moved into parts.
  result.skeleton = print(document);
  split = std::move(result);
  return true;
}

}  // namespace scene
}  // namespace sim_host
