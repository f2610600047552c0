# One line in the test summary for the real records: present, or where they
# were looked for and what skips without them.
if(IS_DIRECTORY "${DIR}/series" AND IS_DIRECTORY "${DIR}/original")
  message("real records: ${DIR}")
else()
  message("skipped: no real records at ${DIR} (configure with -DVELA_SHARED_DATA=<folder> to point at them): "
          "every test on a real record is skipped, the rest ran on records the tests make")
endif()
