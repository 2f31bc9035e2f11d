# Sets update_worker_ready when everything the worker stands on is built: the storage service, the session file
# and the update package formats, the tar reader and the JSON key store of lib/toolbox. Their folders come later
# in the build, so their list files' presence is what counts. Shared with the executor's folder, which comes
# before this one.
set(update_worker_ready FALSE)
if(TARGET vantrel_storage AND TARGET vantrel_updater_session)
  set(update_worker_ready TRUE)
  foreach(folder lib/toolbox/update_lib lib/toolbox/update_lib/resources lib/toolbox/tar lib/toolbox/json_config
                 targets/board/version targets/board/flash)
    if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${folder}/CMakeLists.txt)
      set(update_worker_ready FALSE)
    endif()
  endforeach()
endif()
