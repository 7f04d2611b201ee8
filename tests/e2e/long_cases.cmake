# Read by ctest after the end-to-end cases are listed. In a fresh build folder ctest knows no
# timings yet and would start these long cases last, where they end the run alone; a high
# cost starts them first. Later runs use the timings ctest keeps.
foreach(name IN LISTS e2e_tests_TESTS)
  if(name MATCHES
     "^(Saves/InterruptedSaveTest|BootTraces|Groups/SignalBetweenStopAndStart|Limits/RestartUnderMemoryLimit|Groups/AllocationsFailingAfterTheStop|WatchdogCommands|Product(Config|Info)Command)\\.")
    set_tests_properties("${name}" PROPERTIES COST 1000)
  endif()
endforeach()
