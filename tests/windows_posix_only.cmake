# Run by ctest in the Windows build after GoogleTest's lists of test cases are read: the cases
# whose fixture or expectation is POSIX's own are disabled there (ctest shows them as "Disabled").
# Each pattern says why; everything else runs under wine. A parameterised case's name goes on
# with "  # GetParam() = ...".
set(zelkor_posix_only
  # Paths written with '/': Windows splits and joins them at '\'.
  "^Str\\.DirPartAndFileName$"
  "^Uuencoder\\.(BeginLineOnCallersStream|NameWithoutDirectoryCutAt255)$"
  "^DirectoryListerTest\\."
  "^FileMailboxTest\\.OpenAgainStartsOver$"
  "^Patterns/FileMailboxFolderTest\\.MatchingFilesInNameOrder/TrailingSeparator( |$)"
  "^PartFiles\\.AFileThatCannotBeMadeIsReportedInItsPlace$"
  # File names Windows does not allow: NUL is a device, '"' is reserved.
  "^AddressListsTest\\.ListFileWithNulBytesAndLongLines$"
  "^Types/FilePartHeaders\\.AnnounceTypeAndEncoding/quote_in_file_name( |$)"
  "^InternationalFileNames\\.LongNamesFoldAndReadBackWhole$"
  # POSIX TZ rules (half-hour zones, explicit change dates) that the C run-time does not read.
  "^DateHeader\\.LocalTimeWithNumericZone$"
  # /bin/sh command lines and file modes.
  "^RunCommandOnText\\."
  "^ImapReceive\\.DeletionByUidOnlyAfterTheCommandWorked$"
  # Symbolic links, which wine does not make.
  "^ListFiles\\.OnlyTheFolderOwnFilesAreServed$"
  # File modes (chmod 0600), which Windows does not have.
  "^WriteListFile\\.ReplacesTheFileWholeAndKeepsItsPermissions$"
)
foreach(list IN ITEMS unit_tests_TESTS protocol_tests_TESTS)
  foreach(name IN LISTS ${list})
    foreach(pattern IN LISTS zelkor_posix_only)
      if(name MATCHES "${pattern}")
        set_tests_properties("${name}" PROPERTIES DISABLED TRUE)
      endif()
    endforeach()
  endforeach()
endforeach()
