#include "local_time.h"

#include <chrono>

std::optional<LocalSeconds> localSeconds(int year, unsigned month, unsigned day, int hour,
                                         int minute, int second) {
  std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{month},
                                   std::chrono::day{day}};
  if (!date.ok()) return std::nullopt;
  constexpr LocalSeconds kDay = LocalSeconds{24} * 60 * 60;
  LocalSeconds days = std::chrono::sys_days{date}.time_since_epoch().count();
  return days * kDay + LocalSeconds{hour} * 3600 + LocalSeconds{minute} * 60 + second;
}

std::optional<LocalSeconds> localSeconds(const std::tm& local) {
  return localSeconds(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                      static_cast<unsigned>(local.tm_mday), local.tm_hour, local.tm_min,
                      local.tm_sec);
}
