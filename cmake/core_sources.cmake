# The conversion core's sources for OMBRIX_SYSTEM, for every build tree that compiles the core:
# this one, and the tree of the KDE thumbnail plugin (shell/kde), which builds against Qt 5.
set(OMBRIX_CORE_SOURCES
  platform/in_out_error.cpp
  platform/file_services_${OMBRIX_SYSTEM}.cpp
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
  convert/background_batch.cpp
  convert/failure_details.cpp
  convert/thumbnail_pixels.cpp)
