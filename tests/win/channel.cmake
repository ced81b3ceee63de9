# Tests of the log channel, the OS version code it depends on, the log
# collector and the decoder of the logger's file sink, under Wine.
#
# Wine has no private object namespaces: at its default Windows version
# (Vista or later) every named channel object fails, so the channel itself is
# tested in prefixes set to Windows XP, where names begin with "Global".

# OS version code: one throwaway prefix per Windows version.
add_executable(corvane_channel_os_tests channel_os_version_test.cpp)
target_link_libraries(corvane_channel_os_tests PRIVATE corvane_util GTest::gtest)
# arch|version (empty: the template's default)|expected code
set(os_version_cases
  "win64||0x229"          # Wine 8's default is Windows 7
  "win64|win10|0x1000"    # 10.0 from the kernel's numbers (Wine 8 has no win11)
  "win64|win81|0x603"
  "win64|win8|0x408"
  "win64|win7|0x229"
  "win64|win2008r2|0x228" # 6.1 server
  "win64|vista|0x225"
  "win64|win2003|0x123"   # 5.2 server
  "win64|winxp64|0x121"   # 5.2 workstation
  "win32|winxp|0x121"
  "win32|win2k|0x120"
  "win32|nt40|0x104"
  "win32|win98|0x98"
  "win32|win95|0x95"
  "win32|winme|-1")       # 4.90: not in the table
foreach(case IN LISTS os_version_cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 arch)
  list(GET fields 1 version)
  list(GET fields 2 expected)
  if(version STREQUAL "")
    set(test_name win.os_version.${arch}.default)
  else()
    set(test_name win.os_version.${arch}.${version})
  endif()
  add_test(NAME ${test_name} COMMAND corvane_channel_os_tests --expect=${expected})
  set_tests_properties(${test_name} PROPERTIES
                       ENVIRONMENT "CORVANE_WINE_ARCH=${arch};CORVANE_WINE_VERSION=${version}")
endforeach()

# Primitives, naming and session layer.
add_executable(corvane_channel_tests channel_primitives_test.cpp)
target_link_libraries(corvane_channel_tests PRIVATE corvane_support GTest::gtest_main)
add_test(NAME win.channel.xp COMMAND corvane_channel_tests --gtest_filter=ChannelXp.*)
set_tests_properties(win.channel.xp PROPERTIES ENVIRONMENT CORVANE_WINE_VERSION=winxp64)
add_test(NAME win.channel.xp.win32 COMMAND corvane_channel_tests --gtest_filter=ChannelXp.*)
set_tests_properties(win.channel.xp.win32 PROPERTIES
                     ENVIRONMENT "CORVANE_WINE_ARCH=win32;CORVANE_WINE_VERSION=winxp")
add_test(NAME win.channel.no_namespace COMMAND corvane_channel_tests --gtest_filter=ChannelNoNamespace.*)

# The process's namespace record, at Wine's default version (naming sets the
# namespace up there). Each test in a process of its own: the record is made
# once per process. The planted module stands in for a kernel32 that another
# process names in the record.
add_library(corvane_channel_planted SHARED data/channel/planted_kernel32.c)
set_target_properties(corvane_channel_planted PROPERTIES PREFIX "")
target_link_options(corvane_channel_planted PRIVATE -Wl,--kill-at)
add_dependencies(corvane_channel_tests corvane_channel_planted)
foreach(case
    "refused|ObjectsMadeBeforehandByAnotherProcessAreRefused"
    "handles|HandlesWrittenIntoTheRecordAreNeverUsed"
    "held|AHeldRecordMutexHoldsNothingUp")
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 test)
  add_test(NAME win.channel.namespace_record.${name}
           COMMAND corvane_channel_tests --gtest_filter=NamespaceRecord.${test})
endforeach()

# Somebody else stalls the channel: held mutexes, a collector that never
# answers. The logger's case in a process of its own (connection checks are
# counted per process).
add_test(NAME win.channel.stall COMMAND corvane_channel_tests --gtest_filter=ChannelStall.*)
set_tests_properties(win.channel.stall PROPERTIES ENVIRONMENT CORVANE_WINE_VERSION=winxp64)
add_test(NAME win.channel.stall.logger COMMAND corvane_channel_tests --gtest_filter=LoggerStall.*)
set_tests_properties(win.channel.stall.logger PROPERTIES ENVIRONMENT CORVANE_WINE_VERSION=winxp64)

# End to end with the collector and the decoder. Each test runs in a process
# of its own: the client's 5000 ms between connection checks are counted per
# process.
add_executable(corvane_channel_e2e_tests channel_collector_test.cpp)
target_link_libraries(corvane_channel_e2e_tests PRIVATE corvane_support GTest::gtest)
target_include_directories(corvane_channel_e2e_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
add_dependencies(corvane_channel_e2e_tests CorvaneLogCollector corvane-logdecode)
set(e2e_arguments "--collector=Z:$<TARGET_FILE:CorvaneLogCollector>" "--decoder=Z:$<TARGET_FILE:corvane-logdecode>")
foreach(case
    "records|CollectorTest.WritesEveryRecordAsOneLineInOrder"
    "malformed|CollectorTest.SkipsMalformedRequestsWithAWarningAndKeepsServing"
    "reconnect|CollectorTest.ClientConnectsAtMostEvery5000Milliseconds"
    "killed|CollectorDies.*"
    "command_line|CollectorCommandLine.*")
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 filter)
  add_test(NAME win.collector.${name} COMMAND corvane_channel_e2e_tests --gtest_filter=${filter} ${e2e_arguments})
  set_tests_properties(win.collector.${name} PROPERTIES ENVIRONMENT CORVANE_WINE_VERSION=winxp64)
endforeach()
# The end-to-end path once more in a 32-bit prefix.
add_test(NAME win.collector.records.win32
         COMMAND corvane_channel_e2e_tests --gtest_filter=CollectorTest.WritesEveryRecordAsOneLineInOrder
                 ${e2e_arguments})
set_tests_properties(win.collector.records.win32 PROPERTIES
                     ENVIRONMENT "CORVANE_WINE_ARCH=win32;CORVANE_WINE_VERSION=winxp")
# The decoder needs no channel: Wine's default version.
add_test(NAME win.logdecode COMMAND corvane_channel_e2e_tests --gtest_filter=LogDecode.* ${e2e_arguments})
