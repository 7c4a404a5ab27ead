#include <errno.h>
#include <windows.h>

#include "common/board_file.h"
#include "common/windows_system.h"
#include "watcher/config_check.h"
#include "watcher/messages.h"

// Windows' counterpart of the owner and mode check: the file's owner must
// be the watcher's user, the Administrators or SYSTEM (root's place), and
// its access list must let nobody else write it, change its access list or
// take it over. What has no counterpart: the user id in the refusal is the
// last part of the owner's SID, not a number the system keeps for the user.
namespace caldex {
namespace {

constexpr DWORD kWritingRights = FILE_WRITE_DATA | FILE_APPEND_DATA | WRITE_DAC | WRITE_OWNER |
                                 GENERIC_WRITE | GENERIC_ALL | DELETE;

struct TrustedSids {
  alignas(8) unsigned char user[SECURITY_MAX_SID_SIZE] = {};
  alignas(8) unsigned char administrators[SECURITY_MAX_SID_SIZE] = {};
  alignas(8) unsigned char system[SECURITY_MAX_SID_SIZE] = {};
  alignas(8) unsigned char creator_owner[SECURITY_MAX_SID_SIZE] = {};
  bool known = false;
};

bool KnowTrustedSids(TrustedSids* sids) {
  if (sids->known) return true;
  sids->known = CurrentUserSid(sids->user) &&
                WellKnownSid(WinBuiltinAdministratorsSid, sids->administrators) &&
                WellKnownSid(WinLocalSystemSid, sids->system) &&
                WellKnownSid(WinCreatorOwnerSid, sids->creator_owner);
  return sids->known;
}

bool IsTrusted(const TrustedSids& sids, PSID sid) {
  return EqualSid(sid, const_cast<unsigned char*>(sids.user)) ||
         EqualSid(sid, const_cast<unsigned char*>(sids.administrators)) ||
         EqualSid(sid, const_cast<unsigned char*>(sids.system));
}

uint32_t LastSubAuthority(PSID sid) {
  const UCHAR count = *GetSidSubAuthorityCount(sid);
  return count == 0 ? 0 : static_cast<uint32_t>(*GetSidSubAuthority(sid, count - 1U));
}

// Whether an entry of this type only takes rights away.
bool IsDenyingEntry(BYTE type) {
  return type == ACCESS_DENIED_ACE_TYPE || type == ACCESS_DENIED_OBJECT_ACE_TYPE ||
         type == ACCESS_DENIED_CALLBACK_ACE_TYPE || type == ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE;
}

// Whether anyone besides the owner, the watcher's user, the Administrators
// and SYSTEM may write the file; a missing access list lets everyone. An
// entry that denies is passed over (it can only take rights away); one of
// a type other than the plain allowing entry (an object, callback or
// compound one, or a type this check does not know) is taken as letting
// others write, since who it lets in and when is not read here.
bool OthersMayWrite(const TrustedSids& sids, PSID owner, PACL dacl, BOOL dacl_present) {
  if (!dacl_present || dacl == nullptr) return true;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) return true;
    const auto* header = static_cast<const ACE_HEADER*>(ace);
    if ((header->AceFlags & INHERIT_ONLY_ACE) != 0 || IsDenyingEntry(header->AceType)) continue;
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) return true;
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
    if ((allowed->Mask & kWritingRights) == 0) continue;
    PSID sid = const_cast<DWORD*>(&allowed->SidStart);
    if (EqualSid(sid, owner) || IsTrusted(sids, sid) ||
        EqualSid(sid, const_cast<unsigned char*>(sids.creator_owner))) {
      continue;
    }
    return true;
  }
  return false;
}

}  // namespace

void CheckConfigPath(std::string_view path, ConfigCheck* check) {
  *check = ConfigCheck();
  check->path.Assign(path);
  const BoardFile file = BoardFile::Open(path, OpenMode::kRead, &check->resolved);
  if (!file.is_open()) {
    check->verdict = ConfigVerdict::kCannotOpen;
    check->error = LastOpenProblem() == OpenProblem::kMissing ? ENOENT : EACCES;
    return;
  }
  FileStatus status;
  if (!file.Status(&status)) {
    check->verdict = ConfigVerdict::kCannotOpen;
    check->error = EIO;
    return;
  }
  check->links = status.links;
  if (status.kind != FileKind::kRegular) {
    check->verdict = ConfigVerdict::kNotRegular;
    return;
  }
  static TrustedSids sids;
  alignas(8) static unsigned char descriptor[16384];
  DWORD needed = 0;
  // Its security is read through the handle the board file layer opened
  // (reading takes READ_CONTROL), so that it is that very file's.
  const auto handle = reinterpret_cast<HANDLE>(file.handle());
  PSID owner = nullptr;
  BOOL owner_defaulted = FALSE;
  PACL dacl = nullptr;
  BOOL dacl_present = FALSE;
  BOOL dacl_defaulted = FALSE;
  if (!KnowTrustedSids(&sids) ||
      !GetKernelObjectSecurity(handle, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                               descriptor, sizeof(descriptor), &needed) ||
      !GetSecurityDescriptorOwner(descriptor, &owner, &owner_defaulted) || owner == nullptr ||
      !GetSecurityDescriptorDacl(descriptor, &dacl_present, &dacl, &dacl_defaulted)) {
    SetErrnoFromWindows(GetLastError());
    check->verdict = ConfigVerdict::kCannotOpen;
    check->error = errno;
    return;
  }
  check->owner = LastSubAuthority(owner);
  if (!IsTrusted(sids, owner)) {
    check->verdict = ConfigVerdict::kOtherOwner;
  } else if (OthersMayWrite(sids, owner, dacl, dacl_present)) {
    check->mode = 0022;
    check->verdict = ConfigVerdict::kWritableByOthers;
  } else if (status.links > 1) {
    check->verdict = ConfigVerdict::kSeveralNames;
  } else {
    check->verdict = ConfigVerdict::kTrusted;
    check->identity = {.device = status.identity.device, .inode = status.identity.inode};
  }
}

void DescribeOtherOwner(const ConfigCheck& check, LineBuilder* line) {
  line->Format(kConfigBelongsToOnWindows, {static_cast<long>(check.owner)});
}

void DescribeWritableByOthers(const ConfigCheck& /*check*/, LineBuilder* line) {
  line->Format(kConfigAccessListLetsOthers);
}

}  // namespace caldex
