# The sample drive database is staged beside the application so it starts with a usable database.
set(ZK_SAMPLE_DATABASE_DIR ${CMAKE_SOURCE_DIR}/tests/data/Database)
file(GLOB_RECURSE ZK_SAMPLE_DATABASE_FILES CONFIGURE_DEPENDS ${ZK_SAMPLE_DATABASE_DIR}/*.json)
set(ZK_DATABASE_STAMP ${CMAKE_CURRENT_BINARY_DIR}/database-staged.stamp)
add_custom_command(
  OUTPUT ${ZK_DATABASE_STAMP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${ZK_RESOURCE_DIR}/Database/Param
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${ZK_SAMPLE_DATABASE_DIR} ${ZK_RESOURCE_DIR}/Database
  COMMAND ${CMAKE_COMMAND} -E touch ${ZK_DATABASE_STAMP}
  DEPENDS ${ZK_SAMPLE_DATABASE_FILES}
  COMMENT "Staging the drive database")
add_custom_target(zk_database_stage ALL DEPENDS ${ZK_DATABASE_STAMP})
