#include "jet/table_index.h"

#include "jet/bytes.h"

namespace jet {

key_outcome build_index_key(index_key_builder& b, const table_shape& table,
                            const real_index_shape& index, const record& r) {
  key_outcome out;
  out.all_null = true;
  b.reset();
  for (const auto& ic : index.columns) {
    std::size_t i = 0;
    while (i < table.columns.size() && table.columns[i].number != ic.column)
      ++i;
    const column_shape& c = table.columns[i];
    const staged_value& s = r[i];
    const bool asc = ic.ascending;
    if (c.type == data_type::boolean) {
      // A Yes/No value is never Null; Jet indexes it as stored.
      b.add_bool(!s.is_null() && s.boolean, asc);
      out.all_null = false;
      continue;
    }
    if (s.is_null()) {
      b.add_null(asc);
      out.any_null = true;
      continue;
    }
    out.all_null = false;
    switch (c.type) {
      case data_type::byte:
        b.add_byte(s.fixed[0], asc);
        break;
      case data_type::integer:
        b.add_int16(static_cast<std::int16_t>(get_u16(s.fixed)), asc);
        break;
      case data_type::long_integer:
        b.add_int32(static_cast<std::int32_t>(get_u32(s.fixed)), asc);
        break;
      case data_type::currency:
        b.add_currency(static_cast<std::int64_t>(get_u64(s.fixed)), asc);
        break;
      case data_type::single:
        b.add_single(get_f32(s.fixed), asc);
        break;
      case data_type::double_:
        b.add_double(get_f64(s.fixed), asc);
        break;
      case data_type::date_time:
        b.add_date(get_f64(s.fixed), asc);
        break;
      case data_type::text:
      case data_type::memo:
        if (b.format() == index_format::jet4)
          b.add_text(s.text16, asc);
        else
          b.add_text_cp1252(s.data, asc);
        break;
      case data_type::guid:
        b.add_guid(std::span<const std::uint8_t, 16>(s.fixed, 16), asc);
        break;
      case data_type::numeric: {
        // Stored: sign byte, then four little-endian 32-bit words, the most
        // significant first; the key wants the magnitude big-endian.
        const std::uint8_t* d =
            (c.flags & col_fixed) ? s.fixed : reinterpret_cast<const std::uint8_t*>(s.data.data());
        std::uint8_t magnitude[16];
        for (int w = 0; w < 4; ++w)
          for (int k = 0; k < 4; ++k)
            magnitude[w * 4 + k] = d[1 + w * 4 + (3 - k)];
        b.add_decimal((d[0] & 0x80) != 0, magnitude, asc);
        break;
      }
      default:
        b.add_binary(std::span<const std::uint8_t>(
                         reinterpret_cast<const std::uint8_t*>(s.data.data()), s.data.size()),
                     asc);
    }
  }
  return out;
}

namespace {

class sink : public index_page_sink {
 public:
  sink(const std::function<std::uint32_t()>& allocate,
       const std::function<void(std::uint32_t, const std::uint8_t*)>& write)
      : allocate_(allocate), write_(write) {}
  std::uint32_t allocate_page() override { return allocate_(); }
  void write_page(std::uint32_t page, std::span<const std::uint8_t> data) override {
    write_(page, data.data());
  }

 private:
  const std::function<std::uint32_t()>& allocate_;
  const std::function<void(std::uint32_t, const std::uint8_t*)>& write_;
};

index_build_options build_options(const format_info& fmt, bool jet3_node_flag,
                                  std::uint32_t tdef_page) {
  index_build_options options;
  options.format = index_format_of(fmt);
  options.tdef_page = tdef_page;
  options.jet3_node_flag = jet3_node_flag;
  return options;
}

}  // namespace

index_build_result write_index_tree(
    const format_info& fmt, bool jet3_node_flag, std::uint32_t tdef_page,
    const index_entry_list& sorted, const std::function<std::uint32_t()>& allocate,
    const std::function<void(std::uint32_t, const std::uint8_t*)>& write) {
  const index_build_options options = build_options(fmt, jet3_node_flag, tdef_page);
  sink s(allocate, write);
  return build_index_pages(sorted, options, s);
}

index_build_result write_index_tree(
    const format_info& fmt, bool jet3_node_flag, std::uint32_t tdef_page,
    const std::function<void(const std::function<void(const index_entry_ref&)>&)>& entries,
    const std::function<std::uint32_t()>& allocate,
    const std::function<void(std::uint32_t, const std::uint8_t*)>& write) {
  const index_build_options options = build_options(fmt, jet3_node_flag, tdef_page);
  sink s(allocate, write);
  index_tree_stream stream(options, s);
  entries([&](const index_entry_ref& e) { stream.add(e); });
  return stream.finish();
}

}  // namespace jet
