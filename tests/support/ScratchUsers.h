#pragma once

#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// Other users for the tests that need them, by number alone: nothing is added to the
// system's user list. Only root can act as them; such tests skip otherwise.
namespace rindel::test {

constexpr uid_t kAlice = 64101; // runs the program
constexpr uid_t kBob = 64102;   // another user
constexpr gid_t kAliceGroup = 64101;
constexpr gid_t kBobGroup = 64102;
constexpr gid_t kShared = 64100; // a group both are in

struct User {
    uid_t uid;
    gid_t gid;
    std::vector<gid_t> groups;
};
inline const User kAliceUser{kAlice, kAliceGroup, {kAliceGroup, kShared}};
inline const User kBobUser{kBob, kBobGroup, {kBobGroup, kShared}};

// Sets owner, group and permission bits, or throws.
void Own(const std::string& path, uid_t uid, gid_t gid, unsigned mode);

// Runs body in a child as user (root where none) with XDG_CACHE_HOME at cacheHome when
// one is given; gives the message of the Error body threw, empty when it threw none.
// The test fails when the child does not end well.
std::string AsUser(const std::optional<User>& user, const std::function<void()>& body,
                   const std::string& cacheHome = {});

} // namespace rindel::test
