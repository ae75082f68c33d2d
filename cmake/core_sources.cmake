# The conversion core's sources for OMBRIX_SYSTEM, for every build tree that compiles the core:
# this one, and the tree of the KDE thumbnail plugin (shell/kde), which builds against Qt 5. The
# POSIX file services are added by cmake/linux.cmake, the Windows ones by cmake/windows.cmake.
set(OMBRIX_CORE_SOURCES
  platform/in_out_error.cpp
  platform/file_name_${OMBRIX_SYSTEM}.cpp
  platform/command_line_${OMBRIX_SYSTEM}.cpp
  platform/interrupt_cleanup_${OMBRIX_SYSTEM}.cpp
  platform/pending_names.cpp
  platform/temporary_name.cpp
  convert/utf8.cpp
  convert/bitmap_name.cpp
  convert/preview_conversion.cpp
  convert/batch_workers.cpp
  convert/batch_conversion.cpp
  convert/relief_list.cpp
  convert/output_tree.cpp
  convert/background_batch.cpp
  convert/failure_details.cpp
  convert/thumbnail_pixels.cpp)

# The POSIX file services, one source per concept.
set(OMBRIX_CORE_POSIX_SOURCES
  platform/file_faults_posix.cpp
  platform/file_status_posix.cpp
  platform/folder_listing_posix.cpp
  platform/in_place_file_posix.cpp
  platform/input_file_posix.cpp
  platform/private_folder_posix.cpp
  platform/refusal_posix.cpp
  platform/replacement_access_posix.cpp
  platform/replacement_file_posix.cpp
  platform/scratch_file_posix.cpp)
