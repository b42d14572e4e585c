import { PersonalSettings } from '../../settings/PersonalSettings';

export default function PersonalSettingsView() {
  return <PersonalSettings />;
}
