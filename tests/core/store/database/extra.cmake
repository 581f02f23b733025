# The rekey test puts a failing file system under SQLCipher.
if(TARGET core_store_database_database_rekey_test)
  target_link_libraries(core_store_database_database_rekey_test PRIVATE PkgConfig::SQLCIPHER)
  target_compile_definitions(core_store_database_database_rekey_test PRIVATE SQLITE_HAS_CODEC)
endif()
