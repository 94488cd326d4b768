// The registry content of the job object's server, below HKEY_CLASSES_ROOT
// of the current root's registry store:
//   AppID\{6B1765F5-...}            = "ktjob"
//   AppID\ktjob.DLL      AppID       = {6B1765F5-...}
//   ktjob.job.1                     = "job Class", CLSID = {E376766F-...}
//   ktjob.job                       = "job Class", CLSID, CurVer = "ktjob.job.1"
//   CLSID\{E376766F-...}            = "job Class", AppID value, ProgID,
//       VersionIndependentProgID, Programmable, TypeLib,
//       InprocServer32 = module path, ThreadingModel = "Apartment"
//   TypeLib\{17C9C464-...}\1.0      = "ktjob 1.0 Type Library" (with 0\linux,
//       FLAGS, HELPDIR) and Interface\{4F64B80A-...} = "Ijob"
// The keys AppID, CLSID, TypeLib and Interface themselves are never removed.
#pragma once

#include <string>

#include "platform/com/types.h"

// Writes everything (the class key is removed and rewritten whole); returns
// the first failure as an HRESULT, or S_OK.
platform::com::HRESULT RegisterJobServer(const std::string& module_path);
// Removes what RegisterJobServer wrote: the class and type library keys,
// then the AppID keys. Keys already missing are no failure.
platform::com::HRESULT UnregisterJobServer();
