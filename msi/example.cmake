# The example Windows Installer package, bin/zorbsample.msi, built with wixl
# from msi/example.wxs for this build's architecture (-a x86 or -a x64) out
# of the sample files staged in bin/example and setupsup-msi.dll, then
# finished by msi/finish_package.py (the rollback and commit actions' types,
# the dialog file's search and the user's key removed on uninstall).
# Included from sample/CMakeLists.txt, which sets `stage` and `staged`.
find_program(WIXL wixl REQUIRED)
find_program(MSIINFO msiinfo REQUIRED)
find_program(MSIBUILD msibuild REQUIRED)

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(msi_arch x64)
  set(msi_program_files ProgramFiles64Folder)
else()
  set(msi_arch x86)
  set(msi_program_files ProgramFilesFolder)
endif()
set(msi_package ${CMAKE_BINARY_DIR}/bin/zorbsample.msi)
set(msi_source ${PROJECT_SOURCE_DIR}/msi)
# wixl takes no absolute source paths: it runs in bin/ with relative ones,
# and the DLL is copied there under a name of its own first.
add_custom_command(OUTPUT ${msi_package}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:setupsup-msi> ${CMAKE_BINARY_DIR}/bin/example-msi/setupsup-msi.dll
  COMMAND ${WIXL} -a ${msi_arch} -D Arch=${msi_arch} -D Stage=example
          -D SetupSupMsiDll=example-msi/setupsup-msi.dll -o ${msi_package} ${msi_source}/example.wxs
  COMMAND ${SYSTEM_PYTHON3} ${msi_source}/finish_package.py ${MSIINFO} ${MSIBUILD} ${msi_package}
          ${msi_source}/example-rows.txt ProgramFiles=${msi_program_files}
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin
  DEPENDS ${msi_source}/example.wxs ${msi_source}/finish_package.py ${msi_source}/example-rows.txt setupsup-msi
          zorbapp ${staged}
  COMMENT "MSI example package zorbsample.msi (${msi_arch})")
add_custom_target(zorbsample_msi ALL DEPENDS ${msi_package})
