#include "shared/easysnmp/mib.h"

// clang-format off
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
// clang-format on

#include <algorithm>
#include <functional>
#include <set>

#include "shared/easysnmp/netsnmp_library.h"
#include "shared/logging/log_error.h"

namespace position::easysnmp {
namespace {

// Every module the loaded module imports from was found.
errors::Result<void> CheckImports(int modid, const std::string& mibDirectory) {
  const module* loaded = find_module(modid);
  if (loaded == nullptr) {
    return errors::Errorf("module %s in %s was not read", kMibModule, mibDirectory.c_str());
  }
  std::string missing;
  for (int i = 0; i < loaded->no_imports; ++i) {
    if (loaded->imports[i].modid >= 0) continue;
    missing += (missing.empty() ? "" : ", ") + std::string(loaded->imports[i].label);
  }
  if (missing.empty()) return {};
  return errors::Errorf("module %s imports %s from modules that are not in %s", kMibModule,
                        missing.c_str(), mibDirectory.c_str());
}

// Whether an object of module `modid` sits in the tree under `node` (a broken module, or one whose
// imported parents are missing, has none there).
bool HasNodeOf(const tree* node, int modid) {
  for (; node != nullptr; node = node->next_peer) {
    if (node->modid == modid || HasNodeOf(node->child_list, modid)) return true;
  }
  return false;
}

// Drops whatever an earlier load left, so that only `mibDirectory` is searched.
errors::Result<tree*> LoadModule(const std::string& mibDirectory) {
  shutdown_mib();
  netsnmp_init_mib_internals();
  if (add_mibdir(mibDirectory.c_str()) < 0) {
    return errors::Errorf("cannot read MIB directory %s", mibDirectory.c_str());
  }
  const int modid = which_module(kMibModule);
  if (modid < 0) {
    return errors::Errorf("cannot find module %s in %s", kMibModule, mibDirectory.c_str());
  }
  tree* head = read_module(kMibModule);
  // The parser reports no failure of its own: it logs, and leaves out what it could not place.
  if (errors::Result<void> imported = CheckImports(modid, mibDirectory); !imported) {
    return std::move(imported).error();
  }
  if (!HasNodeOf(head, modid)) {
    return errors::Errorf("module %s in %s defines no object that could be placed in the tree",
                          kMibModule, mibDirectory.c_str());
  }
  return head;
}

std::string FullName(const tree* node) {
  if (node->modid < 0) return node->label;
  char module[SPRINT_MAX_LEN] = {};
  module_name(node->modid, module);
  return std::string(module) + "::" + node->label;
}

// net-snmp keeps each level's children in descending order; the walk must ascend.
std::vector<const tree*> ChildrenAscending(const tree* node) {
  std::vector<const tree*> children;
  for (const tree* c = node->child_list; c != nullptr; c = c->next_peer) children.push_back(c);
  std::stable_sort(children.begin(), children.end(),
                   [](const tree* a, const tree* b) { return a->subid < b->subid; });
  return children;
}

void Walk(const tree* node, const std::string& oid, const std::set<std::string>& wanted,
          std::vector<SymbolOid>& found) {
  for (const tree* child : ChildrenAscending(node)) {
    const std::string childOid = oid + "." + std::to_string(child->subid);
    const std::string name = FullName(child);
    if (wanted.contains(name)) found.push_back(SymbolOid{name, childOid});
    Walk(child, childOid, wanted, found);
  }
}

}  // namespace

errors::Result<std::vector<SymbolOid>> LoadOidsOf(const std::vector<std::string>& symbols,
                                                  const std::string& mibDirectory) {
  auto lock = LockNetSnmp();
  auto head = LoadModule(mibDirectory);
  if (!head) {
    return logging::WrapAndLogError(std::move(head).error(), "failed to load STADLER-IM-MIB.mib")
        .error();
  }
  const std::set<std::string> wanted(symbols.begin(), symbols.end());
  std::vector<SymbolOid> found;
  for (const tree* root = *head; root != nullptr; root = root->next_peer) {
    if (root->subid == 1) Walk(root, "1", wanted, found);  // iso
  }
  if (found.size() != symbols.size()) return errors::Error("not all symbols found");
  return found;
}

}  // namespace position::easysnmp
