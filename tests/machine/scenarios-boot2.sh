# The second boot (sourced by guest.sh): the guest was off across scenario 6's entry, and the
# unit now runs with NoNewPrivileges=yes (scenario 8's drop-in, put in before the power-off).
mark=$(cat "$state/mark6")
e6=$(cat "$state/e6")
until_ok 90 sh -c "runuser -u $user -- morrowset-device status | grep -q running"
until_ok 30 test -s "$probe_dir/s6"
sleep 3
start_rec=$(since "$mark" start)
starts=$(printf '%s' "$start_rec" | grep -c . || true)
pending=$(dev list | awk '/probe s6/' | head -1)
seen="booted $(($(date +%s) - e6)) s after the entry's instant; started $(started s6); start records: $starts, $(printf '%s' "$start_rec" | grep -o '"late":[a-z]*' | head -1); now: $pending"
verdict=FAIL
[ "$(started s6)" = 1 ] && [ "$starts" = 1 ] && echo "$start_rec" | grep -q '"late":true' &&
  echo "$pending" | grep -q pending && verdict=PASS
row 6 "entry 20 s ahead, guest powered off; booted again after its instant" "$seen" $verdict

# --- 8: NoNewPrivileges=yes -------------------------------------------------------------
echo 1 >/opt/mt/sleep.s8
status_text=$(dev status 2>&1 | grep -i 'will not be woken' | head -1)
mark8=$(last_id)
e8=$(($(date +%s) + 8))
entry s8 "$e8" 0 >/dev/null
wait_until $((e8 + 5))
said=$(since 0 wake-alarm | grep -c '"unavailable"' || true)
nnp=$(unit show -p NoNewPrivileges --value morrowset-device.service)
seen="NoNewPrivileges=$nnp; status: ${status_text:-nothing on waking}; wake-alarm unavailable records this boot: $said; s8 started $(started s8)"
verdict=FAIL
[ "$nnp" = yes ] && [ -n "$status_text" ] && [ "$said" = 1 ] && [ "$(started s8)" = 1 ] && verdict=PASS
row 8 "drop-in NoNewPrivileges=yes for the unit; an entry 8 s ahead" "$seen" $verdict
