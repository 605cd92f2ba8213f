// The shared library's exports are reachable by their plain names, and nothing internal leaks out.
#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

// Loads the built library at run time and looks up its functions by unmangled name, as a C caller
// or a plugin host would. A function that lost its C linkage would be exported under a mangled
// name starting with _Z, and its lookup would return null even though the library still links and
// loads.
TEST(StoreExports, FlatFunctionsHaveCLinkage) {
    // RTLD_NOW resolves the library's undefined functions here, so a missing dependency fails at
    // this line with a dlerror text and not later at a first call. RTLD_LOCAL keeps its symbols
    // out of the lookup scope of libraries loaded afterwards.
    void *lib = dlopen(CVSTORE_SO, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    // The check in the loop is an EXPECT, so one run reports every missing name. A function added
    // to the flat interface needs its name added here to be covered.
    for (const char *name : {"InitDataBase",
                             "CvDb_FreeAll",
                             "CvDb_GrowKeywordTables",
                             "CvDb_AllocKeywordSlot",
                             "CvDbE_LookUpKeyword",
                             "CvDb_LookUpKeywordUnlocked",
                             "CvDb_FindOrCreateKeyword",
                             "CvDb_MakeNewNode",
                             "CvDbE_FreeKeywordSlot",
                             "CvDbu_GetTS",
                             "CvDb_HashName",
                             "CvDbu_Get_pointer_type_names",
                             "CvDbs_GetRoot",
                             "CvDb_ReadNamespaceDeclaration",
                             "CvDbE_RenumberNodeNamespace",
                             "CvDbE_RecursivelyMigrate",
                             "CvDb_GetCVAP",
                             "CvDbE_GetLangList",
                             "CvDbE_MakeNewCreationGuidanceNode",
                             "CvDbE_ProcessEditedNode",
                             "CvDbE_ProcessXMLFile",
                             "CvDbE_ProcessXMLString",
                             "CvDbE_ProcessXmlPacket",
                             "CvDb_AddXmlParseError",
                             "CvDbu_AddSingleErrorW",
                             "CvDb_CreatePath",
                             "CvDb_PutInLi",
                             "CvDbE_LoadDataBase",
                             "CvDbE_SaveDataBase",
                             "CvDbE_GetAttractorList",
                             "CvDb_DebugLog",
                             "CvDbE_EquateNodes",
                             "CvDbE_RemovePointer",
                             "CvDbE_GetFriendlyName",
                             "CvDbE_FindInDatabase",
                             "CvDbu_SetGlobalTimezone",
                             "CvDbT_DumpTree",
                             "CvDbE_UndoEntry",
                             "CvDbE_Redoolet",
                             "CvDbE_AddingNode",
                             "CvDbu_AddToSystemLogFile",
                             "CvDb_ScanXmlAttribute",
                             "CvDbE_SpecifyImageFilenameU",
                             "CvDbE_GetListOfImagesContaining",
                             "CvDb_EditDirectoryItemW",
                             "CvDb_AgentHook",
                             "CvDbE_PassListToAgent",
                             "CvDb_RecursiveFindTS",
                             "CvDbE_Vaultize",
                             "CvDbE_Get_ThumbNail"})
        EXPECT_NE(dlsym(lib, name), nullptr) << name;
    // This is the mangled form of cvstore::g_kw: a nested name made of a 7-letter and a 4-letter
    // part. The keyword tables are internal state, so finding the symbol would mean that it had
    // become visible outside the library.
    EXPECT_EQ(dlsym(lib, "_ZN7cvstore4g_kwE"), nullptr);
    dlclose(lib);
}

} // namespace
